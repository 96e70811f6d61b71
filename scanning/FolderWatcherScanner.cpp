// FolderWatcher::Scanner: one folder scan of the watcher's worker thread.
// Compares the folder's audio files with the collection's catalogued sounds
// and its sub-folders with the child collections, and hands what it found to
// the message thread. Reads the catalogue, never writes it.

#include "FolderWatcher.h"

#include "DatabaseFieldNames.h"
#include "FreeBeside.h"
#include "MarlLogger.h"
#include "MarlScanner.h"
#include "MultimonoFileCollector.h"
#include "SoundMetadataReader.h"

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<int> FolderWatcher::Scanner::nextJobNumber { 0 };

namespace
{
struct FileTimes
{
    int dbIndex = -1;
    juce::int64 dbTime = 0;
    int fileIndex = -1;
    juce::int64 fileTime = 0;
};

std::string_view bytesOf (const juce::String& s) noexcept
{
    const char* text = s.toRawUTF8();
    return { text, std::strlen (text) };
}

/** The paths' hash: the library's, which sets the order the changed files
    are handed on in. Not declared noexcept, so that the tables keep each
    key's hash beside it instead of working it out again for the keys they
    step over. */
struct StringHash
{
    size_t operator() (const juce::String& s) const { return (size_t) s.hashCode64(); }
};

/** Paths compared by their UTF-8 bytes: the library's comparison decodes
    every character, and two strings of valid UTF-8 hold the same
    characters when they hold the same bytes. */
struct StringEqual
{
    bool operator() (const juce::String& a, const juce::String& b) const noexcept
    {
        return a.getCharPointer() == b.getCharPointer() || std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0;
    }
};

/** The extension of a path's last name ("wav" of "/x/door.wav"), as
    juce::File::getFileExtension finds it, without its dot. */
std::string_view extensionOf (const juce::String& path) noexcept
{
    const auto text = bytesOf (path);
    const auto dot = text.rfind ('.');
    const auto slash = text.rfind ('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return text.substr (dot + 1);
}

/** The file's modification time in milliseconds as
    MarlScanner::fileModifiedMillis gives it, looked up by its name in the
    open folder (one status call that does not walk the folder's path
    again); the whole path when the folder could not be opened. */
juce::int64 modifiedMillisIn (int folderFd, const juce::File& file)
{
    if (folderFd < 0)
        return MarlScanner::fileModifiedMillis (file);
    const auto path = bytesOf (file.getFullPathName());
    const auto slash = path.rfind ('/');
    if (path.empty() || slash == std::string_view::npos)
        return MarlScanner::fileModifiedMillis (file);
    struct stat st
    {
    };
    if (fstatat (folderFd, path.data() + slash + 1, &st, 0) != 0)
        return 0;
    return (juce::int64) st.st_mtim.tv_sec * 1000 + (juce::int64) st.st_mtim.tv_nsec / 1000000;
}

const juce::String q ("\"");

/** The record's properties in a tree of their own. The collection handed to
    a scan may be a node of the collections panel's tree, which the message
    thread goes on changing while the worker reads the scan's record. */
CollectionInfo detachedRecord (const CollectionInfo& collection)
{
    if (! collection.isValid())
        return collection;
    juce::ValueTree copy (collection.getTree().getType());
    copy.copyPropertiesFrom (collection.getTree(), nullptr);
    return CollectionInfo (copy);
}

} // namespace

FolderWatcher::Scanner::Scanner (FolderWatcher& o, const CollectionInfo& c, bool files, bool folders, bool rec, bool check)
    : owner (&o), collection (detachedRecord (c)), scanFiles (files), scanFolders (folders), recurse (rec), checkOnly (check), transactionId (o.transactionId), scanTime (juce::Time::currentTimeMillis()), jobNumber (nextJobNumber.fetch_add (1))
{
}

juce::String FolderWatcher::Scanner::jobText() const
{
    return "WATCHEDFOLDERS (" + juce::String (jobNumber) + "): ";
}

void FolderWatcher::Scanner::logLine (const juce::String& text) const
{
    MarlLogger::getInstance().logVerbose (jobText() + text, {});
}

void FolderWatcher::Scanner::scan()
{
    const auto start = juce::Time::currentTimeMillis();
    const auto path = collection.getWatchedPath();
    logLine ("scanning " + path);

    if (owner->onScanProgress)
        owner->updateScanProgress (path);

    if (scanFiles)
    {
        try
        {
            calculateFileChanges();
        }
        catch (const std::exception& e)
        {
            MarlLogger::getInstance().logError ("FolderWatcher::Scanner::scan",
                                                "Exception during file changes calculation: " + juce::String (e.what()) + " for folder: " + path);
            return;
        }

        if (owner->cancelRequested)
        {
            logLine ("Scanner::scan: cancellation requested, completing current scan gracefully");
            if (checkOnly)
            {
                if (! soundsToAdd.isEmpty() || ! removedSoundIds.isEmpty())
                    owner->markCollectionStale (collection, true);
            }
            else
            {
                if (! soundsToAdd.isEmpty())
                {
                    logLine ("Scanner::scan: adding " + juce::String (soundsToAdd.size()) + " sounds before cancellation");
                    owner->addOrUpdateSounds (collection, soundsToAdd);
                }
                if (! removedSoundIds.isEmpty())
                {
                    logLine ("Scanner::scan: deleting " + juce::String (removedSoundIds.size()) + " sounds before cancellation");
                    owner->deleteSounds (collection, removedSoundIds);
                }
            }
            return;
        }

        if (checkOnly)
        {
            if (! soundsToAdd.isEmpty() || ! removedSoundIds.isEmpty())
            {
                logLine ("checkOnly: marking stale: " + path);
                owner->markCollectionStale (collection, true);
            }
        }
        else
        {
            if (! soundsToAdd.isEmpty())
            {
                logLine ("Scanner::runJob: adding " + juce::String (soundsToAdd.size()) + " new or updated sounds to " + path);
                owner->addOrUpdateSounds (collection, soundsToAdd);
                owner->notifyChangesFound();
            }
            if (! removedSoundIds.isEmpty())
            {
                logLine ("Scanner::runJob: deleting " + juce::String (removedSoundIds.size()) + " sounds from " + path);
                owner->deleteSounds (collection, removedSoundIds);
                owner->notifyChangesFound();
            }
            owner->markCollectionStale (collection, false);
        }
    }

    if (scanFolders && ! owner->cancelRequested)
    {
        try
        {
            calculateFolderChanges();
        }
        catch (const std::exception& e)
        {
            MarlLogger::getInstance().logError ("FolderWatcher::Scanner::scan",
                                                "Exception during folder changes calculation: " + juce::String (e.what()) + " for folder: " + path);
        }
    }

    logLine ("scan complete in " + juce::String (juce::Time::currentTimeMillis() - start) + "ms");
}

void FolderWatcher::Scanner::calculateFileChanges()
{
    soundsToAdd.clear();
    removedSoundIds.clear();
    std::unordered_map<juce::String, FileTimes, StringHash, StringEqual> times;

    const auto collectionId = collection.collectionId();
    const juce::File folder (collection.getWatchedPath());

    // The folder is listed and each recognised file's time read (one status
    // call a file) on a thread of its own while the catalogue's states are
    // read here: the one waits on the disk, the other on the server.
    struct Listing
    {
        juce::Array<MultimonoFileCollector::MultimonoFileCollectorEntry> groups;
        std::vector<char> recognised;       // by group: its format is registered
        std::vector<juce::int64> fileTimes; // by group: the newest member's time
        std::optional<juce::String> failure;
        size_t numRecognised = 0, numUnrecognised = 0;

        /** The recognised groups by their first file's path: an open table
            of the paths' hashes and bytes (held by the groups' strings) and
            their group numbers (-1: free). */
        struct Slot
        {
            size_t hash = 0;
            std::string_view path;
            int group = -1;
        };
        std::vector<Slot> byPath;

        static size_t hashOf (std::string_view path) { return std::hash<std::string_view>() (path); }

        void index (const std::vector<int>& recognisedGroups)
        {
            size_t size = 16;
            while (size < recognisedGroups.size() * 2)
                size *= 2;
            byPath.assign (size, Slot());
            for (const int i : recognisedGroups)
            {
                const auto path = bytesOf (groups.getReference (i).files.getReference (0).getFullPathName());
                const auto hash = hashOf (path);
                auto slot = hash & (size - 1);
                while (byPath[slot].group >= 0)
                    slot = (slot + 1) & (size - 1);
                byPath[slot] = { hash, path, i };
            }
        }

        /** The recognised group whose first file has this path; -1 for none. */
        int find (std::string_view path) const
        {
            if (byPath.empty())
                return -1;
            const auto mask = byPath.size() - 1;
            const auto hash = hashOf (path);
            for (auto slot = hash & mask; byPath[slot].group >= 0; slot = (slot + 1) & mask)
                if (byPath[slot].hash == hash && byPath[slot].path == path)
                    return byPath[slot].group;
            return -1;
        }

        /** True when the stored states say the folder is as it was: each
            recognised file's path stored once, at its file time, and no set
            that gained or lost a member. (A folder the full comparison
            finds nothing in may still be false here, never the other way:
            a stored path twice, a file without a time, a record of an
            unrecognised file; those are compared in full.) A large folder's
            states are looked up on up to four threads. */
        bool unchangedFrom (const std::vector<StoredFileState>& states) const
        {
            if (states.size() != numRecognised)
                return false;
            std::unique_ptr<std::atomic<bool>[]> matched (new std::atomic<bool>[recognised.size()]);
            for (size_t i = 0; i < recognised.size(); ++i)
                matched[i].store (false, std::memory_order_relaxed);
            std::atomic<bool> differs { false };
            const auto check = [&] (size_t from, size_t to) {
                for (size_t k = from; k < to && ! differs.load (std::memory_order_relaxed); ++k)
                {
                    const auto& state = states[k];
                    const int i = find (bytesOf (state.path));
                    if (i < 0 || fileTimes[(size_t) i] != state.fileModified || matched[(size_t) i].exchange (true))
                    {
                        differs = true;
                        return;
                    }
                    const auto& files = groups.getReference (i).files;
                    if (files.size() > 1 || state.multimono)
                    {
                        juce::StringArray paths;
                        for (auto& f : files)
                            paths.add (f.getFullPathName());
                        if (paths != state.multimonoFiles)
                        {
                            differs = true;
                            return;
                        }
                    }
                }
            };
            const size_t parts = juce::jlimit<size_t> (1, 4, states.size() / 2048);
            std::vector<std::future<void>> helpers;
            for (size_t part = 1; part < parts; ++part)
                helpers.push_back (std::async (std::launch::async, check, states.size() * part / parts, states.size() * (part + 1) / parts));
            check (0, states.size() / parts);
            for (auto& helper : helpers)
                helper.get();
            return ! differs.load();
        }
    };
    auto listed = std::async (std::launch::async, [this, folder] {
        Listing l;
        try
        {
            if (! folder.isDirectory())
                throw std::runtime_error ("not a folder");
            l.groups = MultimonoFileCollector (folder).entries;
        }
        catch (const std::exception& e)
        {
            l.failure = juce::String (e.what());
            return l;
        }
        // whether a format is registered, looked up once per extension (the
        // library's lookup copies every format's extension list); the
        // extensions are told apart by their bytes, each looked up as it is
        std::unordered_map<std::string, bool> registeredByExtension;
        l.recognised.assign ((size_t) l.groups.size(), 0);
        l.fileTimes.assign ((size_t) l.groups.size(), 0);
        std::vector<int> recognisedGroups;
        recognisedGroups.reserve ((size_t) l.groups.size());
        for (int i = 0; i < l.groups.size(); ++i)
        {
            const auto& files = l.groups.getReference (i).files;
            if (files.isEmpty())
                continue;
            const auto& first = files.getReference (0);
            const std::string extension (extensionOf (first.getFullPathName()));
            auto found = registeredByExtension.find (extension);
            if (found == registeredByExtension.end())
                found = registeredByExtension.emplace (extension, owner->formatManager.findFormatForFileExtension (first.getFileExtension()) != nullptr).first;
            if (! found->second)
            {
                ++l.numUnrecognised;
                continue;
            }
            l.recognised[(size_t) i] = 1;
            recognisedGroups.push_back (i);
        }
        l.numRecognised = recognisedGroups.size();
        // The status calls, on up to eight threads for a large folder (one
        // for each 2,048 files): each waits on the file system, not on the
        // others. Every group's time has a place of its own. The files are
        // the folder's own: each is looked up by its name in the open
        // folder.
        const int folderFd = open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const auto readTimes = [&l, &recognisedGroups, folderFd] (size_t from, size_t to) {
            for (size_t k = from; k < to; ++k)
            {
                const int i = recognisedGroups[k];
                const auto& files = l.groups.getReference (i).files;
                auto time = modifiedMillisIn (folderFd, files.getReference (0));
                for (int m = 1; m < files.size(); ++m)
                    time = juce::jmax (time, modifiedMillisIn (folderFd, files.getReference (m)));
                l.fileTimes[(size_t) i] = time;
            }
        };
        const size_t count = recognisedGroups.size();
        const size_t parts = juce::jlimit<size_t> (1, 8, count / 2048);
        std::vector<std::future<void>> helpers;
        if (parts > 1)
            for (size_t part = 0; part < parts; ++part)
                helpers.push_back (std::async (std::launch::async, readTimes, count * part / parts, count * (part + 1) / parts));
        // the paths' table is made here meanwhile
        l.index (recognisedGroups);
        if (parts == 1)
            readTimes (0, count);
        for (auto& helper : helpers)
            helper.get();
        if (folderFd >= 0)
            close (folderFd);
        return l;
    });

    // what tells a changed file apart; the whole records of the changed
    // files only are read further down
    auto records = owner->getSoundFileStatesInCollection (collectionId);
    if (! records.has_value())
    {
        listed.wait();
        owner->markCollectionStale (collection, true);
        throw std::runtime_error (("Scanner::calculateFileChanges: could not read existing sounds for collection " + collectionId
                                   + " (mongo pool starved) -- aborting scan to avoid duplicating the catalog")
                                      .toStdString());
    }

    logLine ("Scanner::calculateFileChanges: " + juce::String (records->size()) + " sounds in collection " + collectionId);

    auto listing = listed.get();
    if (listing.failure)
    {
        // Without a listing nothing can be taken for vanished: stop here and
        // leave the collection marked for a rescan.
        MarlLogger::getInstance().logError ("FolderWatcher::getSoundFilesInFolder",
                                            "Failed to scan folder for audio files: " + folder.getFullPathName() + " - " + *listing.failure);
        owner->markCollectionStale (collection, true);
        return;
    }
    const auto& groups = listing.groups;

    const auto logUnrecognised = [this] (size_t unrecognised) {
        if (unrecognised > 0)
            MarlLogger::getInstance().logVerbose ("WATCHEDFOLDERS(" + juce::String (jobNumber) + "): Scanner::calculateFileChanges: skipped "
                                                      + juce::String ((int) unrecognised) + " files because they have an unrecognized file extension",
                                                  {});
    };

    // The usual case, a folder as it was, is told in one pass over the
    // stored states against the listing's table; anything else is compared
    // in full below (which hands the changes on in its own order).
    if (! owner->cancelRequested && listing.unchangedFrom (*records))
    {
        logUnrecognised (listing.numUnrecognised);
        // A large folder's listing and states are freed beside whatever the
        // scan does next (2-3 ms for 20,000 files): the scan's answer is
        // complete without them.
        if (records->size() >= 2048)
            freeing = freeBeside (std::move (listing), std::move (records));
        return;
    }

    // Room for the stored paths and as many new ones, so that the table is
    // not rebuilt while it fills.
    times.reserve ((size_t) records->size() * 2 + 64);

    for (size_t i = 0; i < records->size(); ++i)
    {
        const auto& record = (*records)[i];
        FileTimes t;
        t.dbIndex = (int) i;
        t.dbTime = record.fileModified;
        times[record.path] = t;
    }

    // Files present on disk whose format is not registered: their records
    // stay, they are neither rebuilt nor removed.
    std::unordered_set<juce::String, StringHash, StringEqual> presentButUnrecognised;
    std::unordered_set<juce::String, StringHash, StringEqual> membersChanged;
    int unrecognised = 0;
    for (int i = 0; i < groups.size(); ++i)
    {
        const auto& files = groups.getReference (i).files;
        if (files.isEmpty())
            continue;

        const auto& key = files.getReference (0).getFullPathName();
        if (listing.recognised[(size_t) i] == 0)
        {
            ++unrecognised;
            presentButUnrecognised.insert (key);
            continue;
        }

        auto& t = times[key];
        t.fileIndex = i;
        t.fileTime = listing.fileTimes[(size_t) i];

        // A set that gained or lost a member is changed even when no file time moved.
        if (t.dbIndex >= 0)
        {
            const auto& record = (*records)[(size_t) t.dbIndex];
            if (files.size() > 1 || record.multimono)
            {
                juce::StringArray paths;
                for (auto& f : files)
                    paths.add (f.getFullPathName());
                if (paths != record.multimonoFiles)
                    membersChanged.insert (key);
            }
        }
    }

    // A file renamed in letter case only keeps its record (edits, memberships).
    std::unordered_map<juce::String, juce::String, StringHash, StringEqual> caseRenames; // new path -> old path
    {
        std::unordered_map<juce::String, juce::String, StringHash, StringEqual> goneByLowerCase;
        for (auto& [key, t] : times)
            if (t.fileIndex == -1 && t.dbIndex >= 0 && ! juce::File (key).exists())
                goneByLowerCase[key.toLowerCase()] = key;

        for (auto& [key, t] : times)
            if (t.dbIndex == -1 && t.fileIndex >= 0)
            {
                auto found = goneByLowerCase.find (key.toLowerCase());
                if (found != goneByLowerCase.end())
                {
                    caseRenames[key] = found->second;
                    goneByLowerCase.erase (found);
                }
            }
    }
    std::unordered_set<juce::String, StringHash, StringEqual> renamedAway;
    for (auto& [newPath, oldPath] : caseRenames)
        renamedAway.insert (oldPath);

    auto build = [&] (const juce::String& key, const FileTimes& t, const MarlSound* existing) {
        const auto& files = groups.getReference (t.fileIndex).files;
        const auto first = files.isEmpty() ? juce::File() : files.getFirst();

        SoundMetadataOptions options;
        options.userId = "system";
        options.collectionId = collectionId;
        options.maintenanceTransaction = transactionId;
        options.scanTime = scanTime;
        options.isUpdate = existing != nullptr;
        options.markForCollectionSync = false;
        if (existing != nullptr)
            options.existingSound = existing->getMetadataTree();

        auto result = MarlScanner::createMetadataWithFile (owner->formatManager, first, files, options);

        for (int f = 0; f < result.invalidFields.size(); ++f)
        {
            const auto field = result.invalidFields.getAllKeys()[f];
            MarlLogger::getInstance().logVerbose ("FolderWatcher::Scanner::createOrUpdateSound",
                                                  "UTF-8 validation failure - File: " + first.getFullPathName() + " Field: " + field
                                                      + " Value: " + result.invalidFields.getAllValues()[f]);
            if (field == metadata::filePath.toString())
            {
                MarlLogger::getInstance().logError ("FolderWatcher::Scanner::createOrUpdateSound",
                                                    "Critical: filepath contains invalid UTF-8, skipping file: " + first.getFullPathName());
                return;
            }
        }

        if (existing != nullptr && ! SoundMetadataReader::hasFields (result.sound))
            return;
        if (SoundMetadataReader::hasFields (result.sound))
            soundsToAdd.add (result.sound);
        juce::ignoreUnused (key);
    };

    // the files to read again, in the order of the comparison, and the path
    // of the record each one updates (empty for a new sound)
    struct Pending
    {
        juce::String key;
        FileTimes times;
        juce::String existingPath;
    };
    std::vector<Pending> pending;

    for (auto& [key, t] : times)
    {
        if (owner->cancelRequested)
        {
            logLine ("Scanner::calculateFileChanges: cancellation requested during file processing");
            break;
        }

        if (t.fileTime == t.dbTime && membersChanged.count (key) == 0)
            continue;

        if (t.fileIndex == -1)
        {
            if (renamedAway.count (key) > 0)
                continue; // handled with its new name below
            const juce::File onDisk (key);
            if (presentButUnrecognised.count (key) > 0 || (onDisk.exists() && onDisk.getParentDirectory() == folder))
                continue; // the file is still there: leave its record alone

            logLine ("calculateFileChanges: DELETED  " + q + key + q + " (dbTime=" + juce::String (t.dbTime) + ", no file on disk)");
            removedSoundIds.add ((*records)[(size_t) t.dbIndex].soundId);
            continue;
        }

        if (t.dbIndex == -1)
        {
            auto renamed = caseRenames.find (key);
            if (renamed != caseRenames.end())
            {
                logLine ("calculateFileChanges: RENAMED  " + q + renamed->second + q + " -> " + q + key + q);
                pending.push_back ({ key, t, renamed->second });
                continue;
            }
            if (t.fileTime == 0)
                continue; // a new file without a time is left out
            logLine ("calculateFileChanges: NEW      " + q + key + q + " (fileTime=" + juce::String (t.fileTime) + ", not in DB)");
            pending.push_back ({ key, t, {} });
            continue;
        }

        if (t.dbTime == 0)
            logLine ("calculateFileChanges: MISSING_MTIME " + q + key + q + " (fileTime=" + juce::String (t.fileTime) + ", fileModified not stored in DB)");
        else
            logLine ("calculateFileChanges: MODIFIED " + q + key + q + " (fileTime=" + juce::String (t.fileTime) + ", dbTime=" + juce::String (t.dbTime) + ")");
        pending.push_back ({ key, t, key });
    }

    // The whole records of the changed files that are in the catalogue; the
    // last of several records at one path is the one compared above.
    std::unordered_map<juce::String, MarlSound, StringHash, StringEqual> existing;
    {
        juce::StringArray paths;
        for (auto& p : pending)
            if (p.existingPath.isNotEmpty())
                paths.add (p.existingPath);
        if (! paths.isEmpty())
        {
            auto whole = owner->getSoundsAtPathsInCollection (collectionId, paths);
            if (! whole.has_value())
            {
                owner->markCollectionStale (collection, true);
                throw std::runtime_error (("Scanner::calculateFileChanges: could not read the changed sounds of collection " + collectionId
                                           + " (mongo pool starved) -- aborting scan to avoid duplicating the catalog")
                                              .toStdString());
            }
            for (auto& record : *whole)
                existing[record.getProperty (metadata::filePath).toString()] = record;
        }
    }

    for (auto& p : pending)
    {
        if (owner->cancelRequested)
        {
            logLine ("Scanner::calculateFileChanges: cancellation requested during file processing");
            break;
        }
        if (p.existingPath.isEmpty())
        {
            build (p.key, p.times, nullptr);
            continue;
        }
        auto found = existing.find (p.existingPath);
        if (found != existing.end())
            build (p.key, p.times, &found->second);
    }

    logUnrecognised ((size_t) unrecognised);
}

void FolderWatcher::Scanner::calculateFolderChanges()
{
    const auto path = collection.getWatchedPath();
    const juce::File folder (path);
    auto subFolders = folder.findChildFiles (juce::File::findDirectories, false, "*");

    if (subFolders.isEmpty() && folder.isDirectory())
        MarlLogger::getInstance().logVerbose ("FolderWatcher::calculateFolderChanges", "No subdirectories found in: " + folder.getFullPathName());

    juce::StringArray visible;
    int hidden = 0;
    for (auto& sub : subFolders)
    {
        if (sub.getFileName().startsWithChar ('.'))
        {
            logLine ("calculateFolderChanges: skipping hidden dir " + q + sub.getFullPathName() + q);
            ++hidden;
        }
        else
            visible.add (sub.getFullPathName());
    }
    std::sort (visible.begin(), visible.end(), [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });

    logLine ("calculateFolderChanges: " + q + path + q + juce::String::fromUTF8 (" \xe2\x80\x94 ") + juce::String (visible.size())
             + " visible subdirs (" + juce::String (hidden) + " hidden skipped), querying DB...");
    for (auto& v : visible)
        logLine ("calculateFolderChanges:   subdir: " + q + v + q);

    logLine ("findCollectionsForFoldersWithMissing: looking for " + juce::String (visible.size()) + " collections.");
    auto result = owner->database != nullptr ? owner->database->findCollectionsForFoldersWithMissing (visible)
                                             : ScanCatalogue::FolderCollectionResult();

    logLine ("calculateFolderChanges: found=" + juce::String (result.found.size()) + " missing=" + juce::String (result.missing.size()));
    for (auto& m : result.missing)
        logLine ("calculateFolderChanges:   MISSING " + q + m + q);

    for (auto& found : result.found)
    {
        if (owner->cancelRequested)
        {
            logLine ("cancellation requested, skipping new scans");
            break;
        }
        logLine ("found collection " + found.getWatchedPath());
        if (recurse)
            owner->scanCollection (found, true, true, true, checkOnly);
    }

    if (! owner->cancelRequested)
    {
        if (checkOnly)
        {
            if (! result.missing.isEmpty())
            {
                logLine ("checkOnly: " + juce::String (result.missing.size()) + " new subfolder(s) detected in " + path + ", marking stale");
                owner->markCollectionStale (collection, true);
            }
        }
        else
        {
            for (auto& m : result.missing)
            {
                owner->addCollectionForFolder (juce::File (m), collection);
                logLine ("adding new collection " + m);
                owner->notifyChangesFound();
            }
        }
    }

    auto children = owner->database != nullptr ? owner->database->getCollectionsByIdsThreadSafe (collection.childIds())
                                               : std::optional<juce::Array<CollectionInfo>>();
    if (! children.has_value())
    {
        owner->markCollectionStale (collection, true);
        throw std::runtime_error (("FolderWatcher::Scanner::calculateFolderChanges: could not read child collections for " + collection.collectionId()
                                   + " (mongo pool starved) -- aborting this pass rather than silently skipping deletion checks")
                                      .toStdString());
    }

    juce::Array<CollectionInfo> stale, gone;
    for (auto& child : *children)
    {
        const auto watched = child.getWatchedPath();
        if (watched.isEmpty() || juce::File (watched).isDirectory())
            continue;
        if (checkOnly)
        {
            logLine ("checkOnly: subfolder gone, marking stale: " + watched);
            stale.add (child);
        }
        else
        {
            logLine ("deleting child collection " + watched);
            gone.add (child);
        }
    }

    if (! stale.isEmpty())
        owner->markCollectionsStale (stale, true);
    if (! gone.isEmpty())
    {
        owner->deleteCollections (gone, jobNumber);
        owner->notifyChangesFound();
    }
}
