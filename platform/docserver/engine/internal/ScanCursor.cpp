/*
 * Returns one matching document per call, searching under the shared lock and projecting or
 * copying after releasing it. lastRowid_ carries the position between calls, so slots may change
 * meanwhile.
 */
#include "ScanCursor.h"

#include <climits>
#include <mutex>
#include <shared_mutex>

namespace docserver {

bool ScanCursor::next(Document& out, Status&)
{
    if (limit_ > 0 && returned_ >= limit_) return false;
    DocPtr found;
    {
        std::shared_lock<CollectionMutex> lock(coll_->mutex());
        const auto& slots = coll_->slots();
        size_t i = coll_->lowerBound(lastRowid_ + 1);
        for (; i < slots.size(); ++i)
        {
            const auto& s = slots[i];
            if (!s.doc) continue;
            if (!matcher_->matches(s.doc->data(), static_cast<uint32_t>(s.doc->size()))) continue;
            // Recorded before the skip test, so a skipped match is not met again by the next call.
            lastRowid_ = s.rowid;
            if (skip_ > 0)
            {
                --skip_;
                continue;
            }
            found = s.doc;
            break;
        }
        if (!found)
        {
            // Ends the scan for good; one less than the maximum keeps lastRowid_ + 1 from
            // overflowing.
            lastRowid_ = INT64_MAX - 1;
            return false;
        }
    }
    ++returned_;
    if (projection_)
        out.reset(projection_->apply(found->data(), static_cast<uint32_t>(found->size()), 0));
    else
        out.reset(bson_new_from_data(found->data(), found->size()));
    return true;
}

} // namespace docserver
