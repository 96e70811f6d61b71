#pragma once

#include <juce_core/juce_core.h>

/** Operation types and field names of database jobs saved to the job queue. */
namespace DatabaseThreadJob::Constants
{
namespace DbOpType
{
    inline const juce::String Delete { "delete" };
    inline const juce::String Update { "update" };
} // namespace DbOpType

namespace Fields
{
    inline const juce::String Uuid { "uuid" };
    inline const juce::String UserId { "userId" };
    inline const juce::String Type { "type" };
    inline const juce::String Filter { "filter" };
    inline const juce::String Update { "update" };
    inline const juce::String BatchSize { "batchSize" };
    inline const juce::String Upsert { "upsert" };
    inline const juce::String MongoCollectionName { "mongoCollectionName" };
} // namespace Fields
} // namespace DatabaseThreadJob::Constants
