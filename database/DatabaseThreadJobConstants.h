#pragma once

/** Keys and values of a saved bulk job's "dbOpsQueue" document. */
namespace DatabaseThreadJob::Constants
{
namespace Fields
{
    inline constexpr const char* Uuid = "uuid";
    inline constexpr const char* MongoCollectionName = "mongoCollectionName";
    inline constexpr const char* UserId = "userId";
    inline constexpr const char* Type = "type";
    inline constexpr const char* Filter = "filter";
    inline constexpr const char* Update = "update";
    inline constexpr const char* BatchSize = "batchSize";
    inline constexpr const char* Upsert = "upsert";
} // namespace Fields

namespace DbOpType
{
    inline constexpr const char* Delete = "delete";
    inline constexpr const char* Update = "update";
    /** Gives every sound without completion words its words. */
    inline constexpr const char* FillSearchableTokens = "fillSearchableTokens";
} // namespace DbOpType

/** The collection the saved jobs work on; documents naming another are not run. */
inline constexpr const char* SoundsCollection = "sounds";
inline constexpr const char* QueueCollection = "dbOpsQueue";
} // namespace DatabaseThreadJob::Constants
