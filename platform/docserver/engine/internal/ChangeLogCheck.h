#pragma once

#include <string>

namespace docserver {

/** Looks through SQLite's change log (the "-wal" file beside the storage
    file) before the storage is opened, the way SQLite's own recovery reads
    it: frames of the log's current generation (its salts) whose checksums
    chain from the header. SQLite ends its recovery at the first frame that
    does not check out and silently forgets every frame after it, committed
    or not. A torn end (frames a crash left half written, a transaction
    never committed) is what that rule is for; a frame that does not check
    out followed by a committed frame of the same generation that does is
    not: those changes were acknowledged, and opening would lose them.

    Returns an empty text when the log is missing, empty, or ends as a crash
    may leave it; otherwise what is wrong with it, for the refusal. */
std::string findChangeLogDamage(const std::string& walPath);

} // namespace docserver
