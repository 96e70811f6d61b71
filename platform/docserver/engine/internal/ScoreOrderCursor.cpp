#include "ScoreOrderCursor.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace docserver {

ScoreOrderCursor::ScoreOrderCursor(std::shared_ptr<CollectionState> coll, std::shared_ptr<Matcher> matcher,
                                   std::shared_ptr<Projection> projection, std::vector<Candidate> candidates, TextQuery query,
                                   std::vector<std::pair<std::string, double>> textFields, int64_t skip, int64_t limit, Order order,
                                   bool bestOnly)
    : coll_(std::move(coll)), matcher_(std::move(matcher)), projection_(std::move(projection)), candidates_(std::move(candidates)), query_(std::move(query)), text_(std::move(textFields)), skip_(skip), limit_(limit),
      // fewer than asked for: the search found every hit
      bestOnly_(bestOnly && order == Order::byScore && static_cast<int64_t>(candidates_.size()) >= skip + limit)
{
    // the caller holds the collection's lock
    if (bestOnly_ && !coll_->slots().empty()) lastRowid_ = coll_->slots().back().rowid;
    // natural order is rowid order: already final
    if (order == Order::natural) ordered_ = candidates_.size();
}

void ScoreOrderCursor::orderNextPiece()
{
    // rowids are unique, so this is a total order: the same as a stable
    // sort by score of the candidates in natural order
    auto better = &TextIndex::better;
    const size_t piece = ordered_ == 0 ? static_cast<size_t>(skip_) + firstPiece : ordered_;
    const size_t next = std::min(candidates_.size(), ordered_ + piece);
    const auto begin = candidates_.begin() + static_cast<std::ptrdiff_t>(ordered_);
    std::partial_sort(begin, candidates_.begin() + static_cast<std::ptrdiff_t>(next), candidates_.end(), better);
    ordered_ = next;
}

bool ScoreOrderCursor::stillHoldsTerms(const uint8_t* data, uint32_t len) const
{
    const TextIndex::TermScores terms = text_.analyze(data, len);
    auto holds = [&terms](const std::string& t) {
        return std::any_of(terms.begin(), terms.end(), [&t](const auto& e) { return e.first == t; });
    };
    if (!std::any_of(query_.terms.begin(), query_.terms.end(), holds)) return false;
    return !std::any_of(query_.negatedTerms.begin(), query_.negatedTerms.end(), holds);
}

bool ScoreOrderCursor::readTheRest(Status& st)
{
    bestOnly_ = false;
    std::vector<Candidate> all;
    {
        std::shared_lock<CollectionMutex> lock(coll_->mutex());
        st = coll_->textHits(*matcher_, all);
    }
    if (!st.ok()) return false;
    // the best ones were all passed over (they are in order now): the rest
    // come after the last of them
    std::vector<int64_t> passed;
    passed.reserve(candidates_.size());
    for (const Candidate& c : candidates_) passed.push_back(c.rowid);
    std::sort(passed.begin(), passed.end());
    std::vector<Candidate> rest;
    for (const Candidate& c : all)
        if ((candidates_.empty() || TextIndex::better(candidates_.back(), c)) && c.rowid <= lastRowid_ &&
            !std::binary_search(passed.begin(), passed.end(), c.rowid))
            rest.push_back(c);
    candidates_ = std::move(rest);
    ordered_ = pos_ = 0;
    return !candidates_.empty();
}

bool ScoreOrderCursor::next(Document& out, Status& st)
{
    if (limit_ > 0 && returned_ >= limit_) return false;
    DocPtr found;
    double score = 0;
    while (!found)
    {
        if (pos_ == ordered_)
        {
            if (pos_ >= candidates_.size() && (!bestOnly_ || !readTheRest(st))) return false;
            orderNextPiece(); // outside the collection's lock
        }
        std::shared_lock<CollectionMutex> lock(coll_->mutex());
        const auto& slots = coll_->slots();
        while (pos_ < ordered_)
        {
            const Candidate c = candidates_[pos_++];
            const size_t i = coll_->lowerBound(c.rowid);
            if (i >= slots.size() || slots[i].rowid != c.rowid || !slots[i].doc) continue;
            const auto& s = slots[i];
            const auto len = static_cast<uint32_t>(s.doc->size());
            if (s.version != c.version && !stillHoldsTerms(s.doc->data(), len)) continue;
            // the phrases first: when there are any, most candidates fail
            // them (a candidate needs only one of the terms), and the rest of
            // the filter need not be tried on those
            if (!text_.holdsPhrases(s.doc->data(), len, query_)) continue;
            if (!matcher_->matches(s.doc->data(), len)) continue;
            if (skip_ > 0)
            {
                --skip_;
                continue;
            }
            found = s.doc;
            score = c.score;
            break;
        }
    }
    ++returned_;
    if (projection_)
        out.reset(projection_->apply(found->data(), static_cast<uint32_t>(found->size()), score));
    else
        out.reset(bson_new_from_data(found->data(), found->size()));
    return true;
}

} // namespace docserver
