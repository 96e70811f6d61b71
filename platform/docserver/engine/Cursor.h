#pragma once

#include "Document.h"
#include "Status.h"

namespace docserver {

/** A stream of result documents. Safe to keep across calls (getMore): it
    does not hold locks between next() calls. One cursor is used by one
    thread at a time. */
class Cursor
{
public:
    virtual ~Cursor() = default;
    /** Fills out with the next document and returns true; returns false at the
        end (st stays OK) or on error (st set). */
    virtual bool next(Document& out, Status& st) = 0;
};

} // namespace docserver
