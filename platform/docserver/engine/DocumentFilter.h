#pragma once

#include "Status.h"

#include <bson/bson.h>

#include <memory>

namespace docserver {

class Matcher;

/** A query filter ({name: "sounds"}, {$or: [...]}, ...) compiled once and
    tested on documents the caller builds itself: the entries that
    listCollections and listDatabases answer with. It reads filters as find
    does. */
class DocumentFilter
{
public:
    /** nullptr, with st set, when the filter is not valid (as find answers
        it); an empty filter matches every document. */
    static std::unique_ptr<DocumentFilter> compile(const bson_t* filter, Status& st);
    ~DocumentFilter();

    bool matches(const bson_t* document) const;

private:
    explicit DocumentFilter(std::unique_ptr<Matcher> matcher);
    std::unique_ptr<Matcher> matcher_;
};

} // namespace docserver
