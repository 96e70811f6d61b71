/*
 * Pending folder rescans are held in one list, where related requests collapse into a single entry
 * for the outermost folder. An entry goes in through schedule, leaves through takeFirstDue once it
 * has been quiet long enough, and can come back through requeue. The entries are touched only
 * under the list's lock, and callers get copies, so nothing outside holds a reference into the
 * array.
 */
#include "ScheduledScanList.h"

bool ScheduledScanList::isBelow (const juce::String& path, const juce::String& folder)
{
    if (folder.isEmpty())
        return false;
    // The slash keeps siblings apart: "/a/bc" starts with "/a/b" but not with "/a/b/".
    const auto withSlash = folder.endsWithChar ('/') ? folder : folder + "/";
    return path.length() > withSlash.length() - 1 && path.startsWithIgnoreCase (withSlash);
}

bool ScheduledScanList::schedule (const ScheduledScan& scan)
{
    const juce::ScopedLock sl (lock);

    for (auto& entry : entries)
    {
        bool related = false, nested = false;

        if (entry.folder.equalsIgnoreCase (scan.folder))
            related = true;
        else if (isBelow (scan.folder, entry.folder))
            related = nested = true;
        else if (isBelow (entry.folder, scan.folder))
        {
            // A folder above the entry's takes its place, so "/a/b" followed by "/a" leaves "/a";
            // the nested flag then forces recursion, without which "/a/b" would no longer be
            // reached.
            related = nested = true;
            entry.folder = scan.folder;
        }

        if (! related)
            continue;

        entry.scanFiles = entry.scanFiles || scan.scanFiles;
        entry.scanFolders = entry.scanFolders || scan.scanFolders;
        entry.recurse = entry.recurse || nested || scan.recurse;
        // The other flags widen with OR, but this one narrows: a single request that is not
        // check-only makes the merged scan a full one.
        entry.checkOnly = entry.checkOnly && scan.checkOnly;
        entry.scheduledTime = scan.scheduledTime;
        return true;
    }

    auto fresh = scan;
    fresh.attempt = 0;
    entries.add (fresh);
    return false;
}

std::optional<ScheduledScan> ScheduledScanList::takeFirstDue (juce::int64 now)
{
    const juce::ScopedLock sl (lock);
    // The comparison is strict: an entry timed 5000 is still held at 6000 and first comes out at
    // 6001.
    if (entries.isEmpty() || entries.getReference (0).scheduledTime >= now - debounceMillis)
        return std::nullopt;

    auto first = entries.getReference (0);
    entries.remove (0);
    return first;
}

void ScheduledScanList::requeue (ScheduledScan scan, juce::int64 now)
{
    scan.attempt += 1;
    scan.scheduledTime = now;
    const juce::ScopedLock sl (lock);
    // The entry goes to the end without merging, so it waits a fresh debounce behind the others.
    entries.add (scan);
}

int ScheduledScanList::size() const
{
    const juce::ScopedLock sl (lock);
    return entries.size();
}

void ScheduledScanList::clear()
{
    const juce::ScopedLock sl (lock);
    entries.clear();
    entries.minimiseStorageOverheads();
}

juce::Array<ScheduledScan> ScheduledScanList::getEntries() const
{
    const juce::ScopedLock sl (lock);
    return entries;
}
