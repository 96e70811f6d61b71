/*
 * Serves a precomputed result list one document per call, moving each entry out, so the list can
 * be read through only once.
 */
#include "VectorCursor.h"

#include <climits>
#include <mutex>
#include <shared_mutex>

namespace docserver {

bool VectorCursor::next(Document& out, Status&)
{
    if (pos_ >= docs_.size()) return false;
    ScoredDoc d = std::move(docs_[pos_++]);
    if (projection_)
        out.reset(projection_->apply(d.doc->data(), static_cast<uint32_t>(d.doc->size()), d.score));
    else
        out.reset(bson_new_from_data(d.doc->data(), d.doc->size()));
    return true;
}

} // namespace docserver
