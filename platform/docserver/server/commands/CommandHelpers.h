#pragma once

#include "../../engine/Engine.h"
#include "../CommandRequest.h"
#include "../CursorReply.h"

#include <string>
#include <vector>

namespace docserver::commands {
/** The named collection of the request's database; nullptr (without error)
    when it does not exist and create is false. Engine failures throw. */
Collection* collectionOf(CommandRequest& request, const std::string& name, bool create);

/** Appends element index of an array under construction. */
void appendArrayDocument(bson_t* array, uint32_t index, const bson_t* doc);
void appendArrayValue(bson_t* array, uint32_t index, const bson_value_t* value);

/** The write errors of one write command, in mongod's shape
    [{index, code, errmsg}]. */
class WriteErrors
{
public:
    void add(uint32_t index, const Status& st);
    /** Forgets the errors of the statements from index on. */
    void dropFrom(uint32_t index);
    bool empty() const noexcept { return errors.empty(); }
    /** Appends "writeErrors" when any error was recorded. */
    void appendTo(bson_t* reply) const;

private:
    struct Entry
    {
        uint32_t index;
        Status status;
    };
    std::vector<Entry> errors;
};

/** The operations array of a write command ("documents", "updates",
    "deletes"), checked for mongod's batch-size limits. */
void requireWriteBatch(CommandRequest& request, const char* field, bson_t& out);
} // namespace docserver::commands
