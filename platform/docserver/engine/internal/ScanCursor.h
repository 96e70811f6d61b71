#pragma once

#include "CollectionState.h"
#include "Cursor.h"
#include "Matcher.h"
#include "Projection.h"

#include <memory>
#include <utility>
#include <vector>

namespace docserver {

/** A lazy scan in natural order: each next() takes the collection's shared
    lock, resumes after the last rowid returned and stops at the next match. */
class ScanCursor : public Cursor
{
public:
    ScanCursor(std::shared_ptr<CollectionState> coll, std::shared_ptr<Matcher> matcher,
               std::shared_ptr<Projection> projection, int64_t skip, int64_t limit)
        : coll_(std::move(coll)), matcher_(std::move(matcher)), projection_(std::move(projection)), skip_(skip), limit_(limit) {}

    bool next(Document& out, Status& st) override;

private:
    std::shared_ptr<CollectionState> coll_;
    std::shared_ptr<Matcher> matcher_;
    std::shared_ptr<Projection> projection_;
    int64_t skip_, limit_;
    int64_t returned_ = 0;
    int64_t lastRowid_ = 0;
};

} // namespace docserver
