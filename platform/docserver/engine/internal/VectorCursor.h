#pragma once

#include "CollectionState.h"
#include "Cursor.h"
#include "Matcher.h"
#include "Projection.h"

#include <memory>
#include <utility>
#include <vector>

namespace docserver {

/** A finished result list (sorted results, snapshots). Holds no locks. */
class VectorCursor : public Cursor
{
public:
    VectorCursor(std::vector<ScoredDoc> docs, std::shared_ptr<Projection> projection)
        : docs_(std::move(docs)), projection_(std::move(projection)) {}

    bool next(Document& out, Status& st) override;

private:
    std::vector<ScoredDoc> docs_;
    size_t pos_ = 0;
    std::shared_ptr<Projection> projection_;
};

} // namespace docserver
