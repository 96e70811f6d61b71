#pragma once

#include <juce_core/juce_core.h>

namespace chunked
{
/** The list of rewrite copies that are being written beside users' audio
    files, kept in the catalogue's folder ("data/rewrites.pending" below the
    application-data folder) so that a copy left behind by a killed or
    crashed program can be removed when it next starts.

    A rewrite records its temporary file here before the file is created and
    takes it off once the file has been renamed over the original or
    deleted. At start-up, removeLeftovers() deletes every listed path that
    still names a regular file whose name has the rewrite copy's pattern
    (SafeFileReplacement::isTemporaryFileName) and forgets the rest; nothing
    else is ever deleted. An entry whose folder is missing (a drive not
    mounted) is kept for a later start.

    The list is one line per event, "+path" when a copy is started and
    "-path" when it is gone, appended and synced to disk before the copy is
    written. All functions may be called from any thread; they share one
    lock. */
class PendingRewrites
{
public:
    PendingRewrites() = delete;

    /** The list file of the current application-data folder. */
    static juce::File getListFile();

    /** Records a temporary file before it is created; false when the list
        could not be written and synced (the rewrite may still go ahead: the
        copy is then only removed by its own rewrite). */
    static bool add (const juce::File& temporary);

    /** Takes a temporary file off the list once it is gone. */
    static void remove (const juce::File& temporary);

    /** At start-up: deletes the copies that earlier runs left behind (see the
        class comment) and rewrites the list with what is still pending.
        Returns the number of files deleted. Copies this process is writing
        are never touched. */
    static int removeLeftovers();
};
} // namespace chunked
