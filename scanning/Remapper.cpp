/*
 * Keeps the signed-in user's folder table in step with the settings and applies it to the result
 * list on a background thread. Edits change the table under mapLock and are saved from a copy
 * after the lock is released. The thread goes through the list in pieces: it copies paths under
 * the list's lock, works out new paths and asks the disk without it, then locks again and stores
 * the outcomes if the records are still the same. The shared index marks how far it has come, and
 * listeners get a change message when it reaches the end or the limit.
 */
#include "Remapper.h"

#include "DatabaseFieldNames.h"
#include "MarlLogger.h"
#include "MarlScanner.h"
#include "Options.h"
#include "RemapTable.h"
#include "ResourceUtilities.h"

#include <vector>

JUCE_IMPLEMENT_SINGLETON (Remapper)

const juce::Identifier Remapper::optionMapsEscaped { "mapsEscaped" };

namespace
{
// One bit of resultFlags, set and cleared on its own: flags of 1 become 5 for a missing file and 1
// again once it is found.
constexpr int missingFileFlag = 4;

juce::Identifier suffixed (const char* suffix)
{
    return juce::Identifier (Options::optionRemapperMap.toString() + suffix);
}
} // namespace

Remapper::Remapper()
    : updater (*this)
{
    // Only the table is loaded here; the updater thread is not started.
    loadMapFromSettings();
}

Remapper::~Remapper()
{
    // With saveOnChange off, edits have stayed in memory until now; the empty argument stores the
    // current table.
    if (! saveOnChange)
        saveMapToSettings ({});
    clearSingletonInstance();
    updater.paused = false;
    updater.signalThreadShouldExit();
    // Ends a wait in run() early, so the thread sees the exit signal before stopThread's 500 ms
    // run out.
    updater.notify();
    updater.stopThread (500);
}

juce::String Remapper::currentUserId()
{
    // The first call returns a callable and the second asks it for the id, afresh for each load or
    // save.
    return MarlScanner::signedInUserId()();
}

juce::String Remapper::validatePath (const juce::String& path)
{
    return RemapTable::validatePath (path);
}

void Remapper::loadMapFromSettings()
{
    const auto userId = currentUserId();

    auto rewrite = [this, &userId] (const juce::StringPairArray& table) {
        saveMapToSettings (table.size() == 0 ? juce::StringPairArray (true) : table);
        // Given an empty table, saveMapToSettings stores the current map, which may hold entries
        // of an earlier load, so both lists are removed again here.
        if (table.size() == 0)
        {
            Options::removeOption (suffixed ("_keys"), userId);
            Options::removeOption (suffixed ("_vals"), userId);
        }
        // Without this flag the next load would escape the table a second time: a%7Cb would become
        // a%257Cb and decode to a%7Cb instead of a|b.
        if (auto* options = Options::getInstance())
            options->writeBoolOption (optionMapsEscaped, true, userId);
    };

    if (! Options::readBoolOption (Options::optionMapsConverted, false, userId))
    {
        // The oldest form joined entries with ",".
        rewrite (Options::readStringPairArrayOption (Options::optionRemapperMap, {}, userId, ","));
        if (auto* options = Options::getInstance())
            options->writeBoolOption (Options::optionMapsConverted, true, userId);
    }
    else if (! Options::readBoolOption (optionMapsEscaped, false, userId))
    {
        // Joined with "|" but not escaped yet.
        rewrite (Options::readStringPairArrayOption (Options::optionRemapperMap, {}, userId, "|"));
    }

    // Whichever form was found, the table is read back here in the escaped form, so one decoding
    // serves all cases.
    const auto stored = Options::readStringPairArrayOption (Options::optionRemapperMap, {}, userId, "|");
    // Keys compare ignoring case, so entries that differ only in case merge and the later value
    // wins.
    juce::StringPairArray decoded (true);
    for (int i = 0; i < stored.size(); ++i)
        decoded.set (RemapTable::decodeEntry (stored.getAllKeys()[i]), RemapTable::decodeEntry (stored.getAllValues()[i]));

    const juce::ScopedLock sl (mapLock);
    map = decoded;
}

void Remapper::saveMapToSettings (const juce::StringPairArray& newMap)
{
    const auto table = newMap.size() == 0 ? getMap() : newMap;
    const auto userId = currentUserId();

    if (table.size() == 0)
    {
        Options::removeOption (suffixed ("_keys"), userId);
        Options::removeOption (suffixed ("_vals"), userId);
    }
    else if (auto* options = Options::getInstance())
    {
        // The two lists are filled in the same order, since a key and its value belong together
        // only by position.
        juce::StringArray keys, values;
        for (int i = 0; i < table.size(); ++i)
        {
            keys.add (RemapTable::encodeEntry (table.getAllKeys()[i]));
            values.add (RemapTable::encodeEntry (table.getAllValues()[i]));
        }
        options->writeStringArrayOption (suffixed ("_keys"), keys, userId, "|");
        options->writeStringArrayOption (suffixed ("_vals"), values, userId, "|");
    }

    MarlLogger::getInstance().logDebug ("Remapper::saveMapToSettings:",
                                        "userId: " + userId + " size:" + juce::String (table.size()) + " keys: "
                                            + juce::String (table.getAllKeys().size()) + " vals: " + juce::String (table.getAllValues().size()));
}

void Remapper::removeMap (const juce::String& source)
{
    juce::StringPairArray changed;
    {
        const juce::ScopedLock sl (mapLock);
        if (! map.containsKey (source))
            return;
        map.remove (juce::StringRef (source));
        // The copy lets the settings be written after the lock is released, so the walk's getMap()
        // does not wait for them.
        changed = map;
    }
    if (saveOnChange)
    {
        // When the last entry is gone, the save falls back to the map, which is empty by now, and
        // so removes the stored lists.
        if (changed.size() == 0)
            saveMapToSettings ({});
        else
            saveMapToSettings (changed);
    }
}

void Remapper::setMapping (const juce::String& source, const juce::String& target)
{
    juce::StringPairArray changed;
    {
        const juce::ScopedLock sl (mapLock);
        // An existing key keeps its place and only its value changes. Order matters because
        // remapPath takes the first source that fits.
        map.set (validatePath (source), validatePath (target));
        changed = map;
    }
    if (saveOnChange)
        saveMapToSettings (changed);
}

juce::StringPairArray Remapper::getMap() const
{
    const juce::ScopedLock sl (mapLock);
    return map;
}

//==============================================================================
Remapper::Updater::Updater (Remapper& o)
    : juce::Thread ("Remapper"), owner (&o)
{
}

Remapper::Updater::~Updater()
{
    stopThread (500);
}

namespace
{
/** The path a record's stored path is rewritten to, and whether it exists:
    the file-system look-ups of one record, made without the list's lock. */
struct RemapOutcome
{
    juce::String path;
    bool exists = false;
};

RemapOutcome remapOutcome (const juce::StringPairArray& map, const juce::String& filePath)
{
    RemapOutcome outcome { filePath, false };
    // When only missing files are to be remapped, a file that is still there keeps its path.
    if (! (Options::remapMissingFilesOnly() && ResourceUtilities::pathExists (filePath)))
        outcome.path = RemapTable::remapPath (map, filePath);
    // Asked of the final path, so a record that no mapping fits is still marked when its file is
    // missing.
    outcome.exists = ResourceUtilities::pathExists (outcome.path);
    return outcome;
}

void applyOutcome (MarlSound& sound, const RemapOutcome& outcome)
{
    sound.setProperty (metadata::filePath, outcome.path);
    if (outcome.exists)
        sound.resultFlags &= ~missingFileFlag;
    else
        sound.resultFlags |= missingFileFlag;
}

/** Records read under the list's lock at a time: the lock is held only to
    copy their paths and, later, to store the results, never while the disk
    is asked, so the message thread never waits for a walk. */
constexpr int recordsPerPiece = 32;
} // namespace

// Makes none of the checks by which run() skips cloud sounds and records without properties, and
// takes no list lock.
void Remapper::Updater::remapRecord (MarlSound& sound) const
{
    applyOutcome (sound, remapOutcome (owner->getMap(), sound.getProperty (metadata::filePath).toString()));
}

// Each round handles one piece, then the inner loop holds the thread until there is more to do. A
// list of 70 records with no limit takes pieces of 32, 32 and 6, moving index from 0 to 32, 64 and
// 70.
void Remapper::Updater::run()
{
    struct Item
    {
        juce::ValueTree tree; // which record was read: the list may be refilled meanwhile
        juce::String filePath;
        bool skip = true;
        RemapOutcome outcome;
    };
    std::vector<Item> piece;
    piece.reserve (recordsPerPiece);

    while (! threadShouldExit())
    {
        // Without a list, or with an empty one, the thread waits for the next
        // fill rather than ending: a fill that arrives while it ends still
        // sees it running, starts nothing, and would not be walked.
        auto* list = results.load();
        int size = 0;
        if (list != nullptr)
        {
            const juce::ScopedLock sl (list->getLock());
            size = list->size();
        }
        if (size == 0)
        {
            wait (10);
            continue;
        }

        if (! paused)
        {
            const int lim = limit.load();
            // A limit of zero or below, or one not under the size, means the whole list: of 200
            // records, limit 50 ends at 50 and limit -1 at 200.
            const int end = (lim > 0 && lim < size) ? lim : size;
            const int first = index.load();

            if (first < end)
            {
                piece.clear();
                {
                    const juce::ScopedLock sl (list->getLock());
                    // The size is asked again because the list may have shrunk since the lock was
                    // released; the piece may then be empty.
                    const int last = juce::jmin (end, first + recordsPerPiece, list->size());
                    for (int i = first; i < last; ++i)
                    {
                        auto& sound = list->getReference (i);
                        Item item;
                        // Holding the tree keeps it alive, so a new record's tree cannot reuse its
                        // address and pass for it in the later comparison.
                        item.tree = sound.getMetadataTree();
                        item.skip = ! sound.hasTree() || sound.getMetadataTree().getNumProperties() == 0 || sound.isCloudSound();
                        if (! item.skip)
                            item.filePath = sound.getProperty (metadata::filePath).toString();
                        // Skipped records are added too, so that piece[i] stays the record at
                        // first + i and index moves past them.
                        piece.push_back (std::move (item));
                    }
                }

                // One copy serves the whole piece; an edit to the table takes effect from the next
                // piece.
                const auto map = owner->getMap();
                for (auto& item : piece)
                    if (! item.skip)
                        item.outcome = remapOutcome (map, item.filePath);

                const juce::ScopedLock sl (list->getLock());
                // A new search pauses the walk and refills the list: then
                // nothing read before is stored, and the walk starts again
                // where it is aimed.
                bool current = ! paused && first + (int) piece.size() <= list->size();
                // ValueTree's == asks whether both refer to the same node, so a refilled list
                // fails here even if its contents are equal.
                for (int i = 0; current && i < (int) piece.size(); ++i)
                    current = list->getReference (first + i).getMetadataTree() == piece[(size_t) i].tree;

                if (current)
                {
                    for (int i = 0; i < (int) piece.size(); ++i)
                    {
                        const auto& item = piece[(size_t) i];
                        auto& sound = list->getReference (first + i);
                        // A path rewritten meanwhile (a relink) is left as it is.
                        if (! item.skip && sound.getProperty (metadata::filePath).toString() == item.filePath)
                            applyOutcome (sound, item.outcome);
                    }
                    // A walk aimed elsewhere meanwhile keeps its new position.
                    int expected = first;
                    // Moves on only if index still holds first: from 64 it goes to 96, but if
                    // another thread has set it to 0 meanwhile, it stays 0.
                    index.compare_exchange_strong (expected, first + (int) piece.size());
                }
            }

            const int now = index.load();
            if (now == size || now == limit.load())
                sendChangeMessage();
        }

        // Holding here at the end also keeps the change message from being sent every round. The
        // loop is left when index is set back, the limit is raised or the list grows, provided the
        // walk is not paused.
        while (! threadShouldExit())
        {
            int currentSize = 0;
            {
                const juce::ScopedLock sl (list->getLock());
                currentSize = list->size();
            }
            const int i = index.load();
            const int lim = limit.load();
            const bool atEnd = i >= currentSize || (lim > 0 && i >= lim);
            if (! (paused || atEnd))
                break;
            // Waits at most 10 ms before looking again; notify() cuts it short.
            wait (10);
        }
    }
}
