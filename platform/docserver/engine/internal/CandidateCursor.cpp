/*
 * Each call takes the collection's shared lock afresh and walks on from the last position to the
 * next candidate that still exists and matches.
 */
#include "CandidateCursor.h"

#include <climits>
#include <mutex>
#include <shared_mutex>

namespace docserver {

bool CandidateCursor::next(Document& out, Status&)
{
    if (limit_ > 0 && returned_ >= limit_) return false;
    DocPtr found;
    double score = 0;
    {
        std::shared_lock<CollectionMutex> lock(coll_->mutex());
        const auto& slots = coll_->slots();
        while (pos_ < candidates_.size())
        {
            const auto c = candidates_[pos_++];
            const size_t i = coll_->lowerBound(c.first);
            // Writes may run between calls, so a candidate's slot is looked up again and may be
            // gone.
            if (i >= slots.size() || slots[i].rowid != c.first || !slots[i].doc) continue;
            const auto& d = slots[i].doc;
            if (!matcher_->matches(d->data(), static_cast<uint32_t>(d->size()))) continue;
            if (skip_ > 0)
            {
                --skip_;
                continue;
            }
            // Holding the document lets the output be built after the lock is released.
            found = d;
            score = c.second;
            break;
        }
        if (!found) return false;
    }
    ++returned_;
    if (projection_)
        out.reset(projection_->apply(found->data(), static_cast<uint32_t>(found->size()), score));
    else
        out.reset(bson_new_from_data(found->data(), found->size()));
    return true;
}

} // namespace docserver
