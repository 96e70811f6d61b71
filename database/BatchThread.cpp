// The batch operations over selected search results: relink, remove, write
// edited metadata into the files, add artwork.

#include "BatchThread.h"

#include "BatchRecords.h"
#include "MarlDatabase.h"
#include "driver/BsonBuilder.h"

#include <DatabaseFieldNames.h>
#include <MarlLogger.h>
#include <metadata/MarlMetadata.h>
#include <sound/MarlSound.h>

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <unordered_set>
#include <vector>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
constexpr const char* source = "BatchThread::run:";

// Linear search for the number that a FieldEdit needs; an identifier missing from the field list
// trips the assertion and gives -1.
int fieldNumber (const juce::Identifier& field)
{
    for (const auto& entry : MarlMetadata::getAllFields())
        if (entry.identifier == field)
            return entry.id;
    jassertfalse;
    return -1;
}

// An empty or relative path gives a default File, which callers check for before they test
// existence; juce::File itself expects an absolute path.
juce::File fileOf (const MarlSound& sound)
{
    const auto path = sound.getProperty (metadata::filePath).toString();
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    return juce::File (path);
}
} // namespace

// Walks the folder tree with a stack of open directories and maps each wanted name to the first
// file met under it. It ends as soon as every distinct name has a match, so a single name without
// one costs the full walk. When stop answers true, the matches so far are returned. Names are
// compared byte for byte.
std::map<juce::String, juce::File> BatchThread::findFirstFilesNamed (const juce::File& folder,
                                                                     const juce::StringArray& wantedNames,
                                                                     const std::function<bool()>& stop)
{
    std::map<juce::String, juce::File> found;
    std::unordered_set<std::string> wanted;
    for (const auto& name : wantedNames)
        wanted.insert (name.toStdString());

    if (wanted.empty() || ! folder.isDirectory())
        return found;

    // Depth first in directory order, entering each folder where it is
    // listed, as find(1) walks; readdir's entry types spare a stat per file
    // and only entries of unknown type are looked at. A path is only built
    // for a folder to enter or an entry that may be a match.
    struct OpenFolder
    {
        DIR* handle;
        std::string path;
    };
    std::vector<OpenFolder> open;
    const auto enter = [&open] (std::string path) {
        // A folder that cannot be opened is passed over, and the walk goes on without it.
        if (auto* handle = ::opendir (path.c_str()))
            open.push_back ({ handle, std::move (path) });
    };
    enter (folder.getFullPathName().toStdString());
    int entriesSinceCheck = 0;
    std::string name;

    while (! open.empty() && found.size() < wanted.size())
    {
        auto* entry = ::readdir (open.back().handle);
        if (entry == nullptr)
        {
            ::closedir (open.back().handle);
            // Back to the parent, whose handle kept its place in the listing.
            open.pop_back();
            continue;
        }

        const char* const entryName = entry->d_name;
        // Without this the walk would enter "." and ".." over and over; other names with a leading
        // dot are searched like the rest.
        if (entryName[0] == '.' && (entryName[1] == 0 || (entryName[1] == '.' && entryName[2] == 0)))
            continue;

        if (++entriesSinceCheck >= 256)
        {
            entriesSinceCheck = 0;
            if (stop != nullptr && stop())
                break;
        }

        const auto pathOf = [&open, entryName] { return open.back().path + "/" + entryName; };
        auto type = entry->d_type;
        if (type == DT_UNKNOWN)
        {
            struct stat info;
            // lstat does not follow links, so a link to a folder is not entered and cannot lead
            // the walk in a circle. Whatever is neither folder nor plain file is treated as a link
            // and settled by the stat further down.
            if (::lstat (pathOf().c_str(), &info) != 0)
                continue;
            type = S_ISDIR (info.st_mode) ? DT_DIR : (S_ISREG (info.st_mode) ? DT_REG : DT_LNK);
        }

        // Tested before the name, so a folder that bears a wanted name is entered and not reported
        // as a match.
        if (type == DT_DIR)
        {
            enter (pathOf());
            continue;
        }

        name.assign (entryName);
        if (wanted.count (name) == 0)
            continue;

        const auto key = juce::String::fromUTF8 (entryName);
        if (found.count (key) != 0)
            continue;

        // Anything but a plain file counts only when it leads to one (a link).
        const auto path = pathOf();
        if (type != DT_REG)
        {
            struct stat info;
            if (::stat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
                continue;
        }
        found.emplace (key, juce::File (juce::String::fromUTF8 (path.c_str())));
    }

    // Handles are left over when the walk ended early, by a stop or by the last match.
    for (auto& f : open)
        ::closedir (f.handle);
    return found;
}

// Turns the selected rows into records under the results' lock. Rows outside the list are dropped:
// with 10 results, rows 3 and 12 give one sound. The records still share their trees with the
// results, which is why run wraps them in BatchRecords.
std::vector<MarlSound> BatchThread::soundsOfRows (const juce::SparseSet<int>& rows, SoundResultList* results)
{
    std::vector<MarlSound> sounds;
    if (results == nullptr)
        return sounds;

    const juce::ScopedLock sl (results->getLock());
    juce::Array<int> valid;
    for (int i = 0; i < rows.size(); ++i)
        if (juce::isPositiveAndBelow (rows[i], results->size()))
            valid.add (rows[i]);

    // Assignment shares the tree; the vector never reallocates (a copy
    // would make its own tree).
    sounds.resize ((size_t) valid.size());
    for (int i = 0; i < valid.size(); ++i)
        sounds[(size_t) i] = results->getReference (valid[i]);
    return sounds;
}

bool BatchThread::shouldStop() const
{
    return threadShouldExit() || (delegate != nullptr && delegate->wantsToCancel());
}

// Used by the write and artwork runs, whose failures are listed by path; relink and remove only
// raise the count.
void BatchThread::fileFailed (const MarlSound& sound, const juce::String& why)
{
    ++failedFiles;
    failedFileReasons.push_back ({ sound.getProperty (metadata::filePath).toString(),
                                   why.isNotEmpty() ? why : juce::String ("the file could not be rewritten") });
}

void BatchThread::rowDone()
{
    const auto count = ++processedItems;
    if (delegate != nullptr)
        delegate->batchProgressChanged (count);
}

// Takes over the chosen records, hands them to one operation and reports through one of two
// broadcasters. The operations return false when they stopped early; a missing database or a
// removal that got no client is reported as cancelled too. An unknown code is logged and still
// counts as ended.
void BatchThread::run()
{
    relinkedFiles = 0;
    failedFiles = 0;
    failedFileReasons.clear();
    // The records are shared with the results table: the run works on
    // private copies and hands back what it changed under the results' lock.
    BatchRecords sounds (std::move (chosenSounds), results != nullptr ? &results->getLock() : nullptr);
    // A moved-from vector has no promised content, so it is emptied before the next run.
    chosenSounds.clear();
    bool completed = true;

    if (database == nullptr && sounds.size() > 0)
    {
        MarlLogger::getInstance().logError (source, "no database for the batch operation");
        completed = false;
    }
    else
    {
        switch (operation)
        {
            case BatchOperation::relink: completed = runRelink (sounds); break;
            case BatchOperation::remove: completed = runRemove (sounds); break;
            case BatchOperation::writeMetadata: completed = runWriteMetadata (sounds); break;
            case BatchOperation::addArtwork: completed = runAddArtwork (sounds); break;
            default:
                MarlLogger::getInstance().logError (source, "unknown batch operation " + juce::String (operation));
                break;
        }
    }

    wasCancelled = ! completed;
    MarlLogger::getInstance().logVerbose (source, "operation " + juce::String (operation)
                                                      + (completed ? " ended after " : " cancelled after ")
                                                      + juce::String (processedItems.load()) + " of " + juce::String ((int) sounds.size()) + " rows");

    // The thread counts as free before its listeners hear of the end.
    busy = false;
    (completed ? endBroadcaster() : cancelBroadcaster()).sendChangeMessage();
}

// Works in three passes: note which files still exist, search the folder once for the missing
// names, then queue the new paths and settle them in groups. With 600 rows and no stop, settle has
// work after 256, 512 and 600 rows.
bool BatchThread::runRelink (BatchRecords& sounds)
{
    const auto filePathField = fieldNumber (metadata::filePath);
    const juce::File folder (juce::File::isAbsolutePath (text) ? text : juce::String());

    std::vector<juce::String> names;
    std::vector<bool> exists;
    juce::StringArray missingNames;
    std::set<juce::String> listed;
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        const auto& sound = sounds.take (i);
        const auto file = fileOf (sound);
        const bool present = file != juce::File() && file.existsAsFile();
        exists.push_back (present);
        names.push_back (sound.getProperty (metadata::filePath).toString().fromLastOccurrenceOf ("/", false, false));
        // Sounds that share a file name put it in the list once, and all of them later get the
        // same match.
        if (! present && names.back().isNotEmpty() && listed.insert (names.back()).second)
            missingNames.add (names.back());
    }

    // One walk of the folder serves every missing sound.
    std::map<juce::String, juce::File> found;
    if (! missingNames.isEmpty())
    {
        if (! folder.isDirectory())
            MarlLogger::getInstance().logWarning (source, "relink folder is not a folder: " + text);
        found = findFirstFilesNamed (folder, missingNames, [this] { return shouldStop(); });
    }

    // The new paths go to the catalogue in bulk writes of a few hundred rows
    // (a write per sound cost the server a transaction each). A row counts
    // as handled, and is counted, once its write is done; a path the
    // catalogue did not take counts as not relinked.
    constexpr size_t rowsPerWrite = 256;
    std::vector<MarlDatabase::FieldEdit> edits;
    std::vector<size_t> pending;
    // Edits and pending rows are in the same order, so one iterator pairs them. Take rows 0 to 2,
    // where 0 exists, 1 was found and 2 was not: the single edit belongs to row 1, so if it was
    // stored, two sounds count as relinked and one as failed.
    const auto settle = [&] {
        if (! edits.empty())
            database->updateMetadataFields (edits);
        auto edit = edits.cbegin();
        for (const auto row : pending)
        {
            if (exists[row])
                ++relinkedFiles;
            else if (edit != edits.cend() && edit->record == &sounds[row])
            {
                if (edit->stored)
                    ++relinkedFiles;
                else
                    ++failedFiles;
                ++edit;
            }
            else
                ++failedFiles;
            sounds.publish (row);
            rowDone();
        }
        edits.clear();
        pending.clear();
    };

    for (size_t i = 0; i < sounds.size(); ++i)
    {
        if (shouldStop())
        {
            // Rows already queued are still written, published and counted, so none is dropped
            // halfway.
            settle();
            return false;
        }

        if (! exists[i])
        {
            const auto match = found.find (names[i]);
            // The edit points into the private copies, so the row must not be taken again before
            // settle has run.
            if (match != found.end())
                edits.push_back ({ &sounds[i], filePathField, match->second.getFullPathName(), false, false });
        }
        pending.push_back (i);
        if (pending.size() >= rowsPerWrite)
            settle();
    }
    settle();
    return true;
}

// Deletes one catalogue document per row, all through a single pooled client; nothing here touches
// the files on disk. Rows deleted before a stop stay deleted. A row whose document was not there,
// or whose delete threw, counts as failed and the run goes on.
bool BatchThread::runRemove (BatchRecords& sounds)
{
    auto entry = database->acquireClient (std::chrono::seconds (10));
    if (! entry.has_value())
    {
        MarlLogger::getInstance().logError (source, "pool starved: no client for removing sounds");
        return false;
    }

    const auto databaseName = database->getCurrentDatabaseName().toStdString();
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        if (shouldStop())
            return false;

        const auto uuid = sounds.take (i).getProperty (metadata::uuid).toString();
        try
        {
            auto collection = (**entry)[databaseName]["sounds"];
            const auto result = collection.delete_one (make_document (kvp ("marlUUID", uuid.toStdString())));
            if (result.deleted_count == 0)
                ++failedFiles;
        }
        catch (const mongocxx::exception& e)
        {
            database->mongoFailure (e, true);
            ++failedFiles;
        }
        rowDone();
    }
    return true;
}

bool BatchThread::runWriteMetadata (BatchRecords& sounds)
{
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        if (shouldStop())
            return false;

        auto& sound = sounds.take (i);
        const auto file = fileOf (sound);
        if (file == juce::File() || ! file.existsAsFile())
        {
            MarlLogger::getInstance().logVerbose (source, "-- file does not exist: " + sound.getProperty (metadata::filePath).toString());
            fileFailed (sound, "the file does not exist");
        }
        else
        {
            juce::String why;
            database->writeSoundToDiskIfDirty (sound, &why);
            // The dirty field after the call decides, not a return value: non-zero lists the file
            // as failed, with the reason the call gave.
            if ((int) sound.getProperty (metadata::dirty) != 0)
                fileFailed (sound, why);
            // Done after a failure as well, so that whatever the call changed in the copy reaches
            // the shared record.
            sounds.publish (i);
        }
        rowDone();
    }
    return true;
}

bool BatchThread::runAddArtwork (BatchRecords& sounds)
{
    const juce::File picture (juce::File::isAbsolutePath (text) ? text : juce::String());
    if (! picture.existsAsFile())
    {
        // Without the picture every rewrite would only drop the old artwork.
        MarlLogger::getInstance().logError (source, "artwork file does not exist: " + text);
        // take is called just for the path, since a copy is empty until then. No file is
        // rewritten, and the run counts as ended, not cancelled.
        for (size_t i = 0; i < sounds.size(); ++i)
            fileFailed (sounds.take (i), "the image file does not exist");
        return true;
    }

    for (size_t i = 0; i < sounds.size(); ++i)
    {
        if (shouldStop())
            return false;

        auto& sound = sounds.take (i);
        const auto file = fileOf (sound);
        if (file == juce::File() || ! file.existsAsFile())
        {
            MarlLogger::getInstance().logVerbose (source, "-- file does not exist: " + sound.getProperty (metadata::filePath).toString());
            fileFailed (sound, "the file does not exist");
        }
        else
        {
            juce::String why;
            // A failed file is noted and the next row follows; the record is published either way.
            if (! database->doMetadataReplacement (file, &sound, picture, &why))
                fileFailed (sound, why);
            sounds.publish (i);
        }
        rowDone();
    }
    return true;
}
