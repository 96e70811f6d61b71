#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "CollectionConstants.h"

namespace UserCollectionsResponseInfoFields
{
inline const juce::String debug { "debug" };
} // namespace UserCollectionsResponseInfoFields

/** The user-collections reply: the cloud search sources and the user's
    collections as value trees. Copies share the trees. */
struct UserCollectionsResponseInfo
{
    UserCollectionsResponseInfo();
    explicit UserCollectionsResponseInfo (const juce::var& reply);

    juce::ValueTree sources;
    juce::ValueTree collections;
    juce::ValueTree response;
};
