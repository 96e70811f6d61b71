/*
 * Hands out the stored documents in order by moving them, so the list can be read only once.
 */
#include "DocumentListCursor.h"

namespace docserver {
bool DocumentListCursor::next(Document& out, Status&)
{
    if (position >= items.size())
        return false;
    out = std::move(items[position++]);
    return true;
}
} // namespace docserver
