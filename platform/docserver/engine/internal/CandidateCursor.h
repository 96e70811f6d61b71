/*
 * Declares the cursor that turns an index's candidate list into documents one call at a time,
 * rechecking each against the matcher.
 */
#pragma once

#include "CollectionState.h"
#include "Cursor.h"
#include "Matcher.h"
#include "Projection.h"

#include <memory>
#include <utility>
#include <vector>

namespace docserver {

/** A lazy walk over candidate rowids from an index (natural order). */
class CandidateCursor : public Cursor
{
public:
    // The candidates' order is the order of the results. A limit of zero or less means no limit.
    CandidateCursor(std::shared_ptr<CollectionState> coll, std::shared_ptr<Matcher> matcher,
                    std::shared_ptr<Projection> projection, std::vector<std::pair<int64_t, double>> candidates,
                    int64_t skip, int64_t limit)
        : coll_(std::move(coll)), matcher_(std::move(matcher)), projection_(std::move(projection)), candidates_(std::move(candidates)), skip_(skip), limit_(limit) {}

    bool next(Document& out, Status& st) override;

private:
    std::shared_ptr<CollectionState> coll_;
    std::shared_ptr<Matcher> matcher_;
    std::shared_ptr<Projection> projection_;
    // Rowid and score; the score goes to the projection.
    std::vector<std::pair<int64_t, double>> candidates_;
    size_t pos_ = 0;
    // skip_ counts down as matches are passed over, while limit_ stays fixed and is compared with
    // returned_.
    int64_t skip_, limit_;
    int64_t returned_ = 0;
};

} // namespace docserver
