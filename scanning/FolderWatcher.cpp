/*
 * Keeps watched folders and their collections in step with the disk. scanCollection queues a job,
 * and the worker thread in run takes jobs one by one, then starts at most one collection creation
 * per pass. File events do not scan directly: fileChanged schedules a scan, and timerCallback
 * turns it into a job once the queue is empty. Changes to the collections panel and its sounds are
 * posted to the message thread. queueLock guards the job queues and watcherListLock the list of
 * watched folders. beginScanning has to come first, as it supplies the database and the panel.
 */
#include "FolderWatcher.h"
#include "formats/SafeFileReplacement.h"

#include "CollectionConstants.h"
#include "DatabaseFieldNames.h"
#include "MarlLogger.h"
#include "Options.h"
#include "ScanCollectionsPanel.h"
#include "SoundMetadataReader.h"

// Gives the text for log messages. done has an empty text, as there is nothing to report, and the
// default is needed because results travel as plain ints.
juce::String FolderWatcher::resultText (int result)
{
    switch (result)
    {
        case done: return {};
        case alreadyWatched: return "Already watched";
        case notFound: return "Not found";
        case notAFolder: return "Not a folder";
        case notScanning: return "Not scanning";
        case failure: return "Error";
        default: return "Unknown error";
    }
}

FolderWatcher::FolderWatcher()
    : juce::Thread ("FolderWatcher"),
      transactionId (juce::Uuid().toString())
{
    // Set once here and then copied by post, so that a posted function can find out whether this
    // object still exists.
    selfReference = this;
    SoundMetadataReader::registerFormats (formatManager);
    // The timer runs from construction on, before beginScanning has supplied a database, so
    // timerCallback has to cope with a null pointer.
    startTimer (tickMillis);
}

FolderWatcher::~FolderWatcher()
{
    // The worker must have ended before the queues below are cleared, since it takes jobs from
    // them. The jobs hold a reference to this object and so must not outlive it.
    if (stopScanning() == failure)
        MarlLogger::getInstance().logError ("FolderWatcher::~FolderWatcher", "Failed to stop scanning thread within timeout period");

    fileSystemWatcher.removeListener (this);
    const juce::ScopedLock sl (queueLock);
    scanners.clear();
    collectionSpecs.clear();
}

void FolderWatcher::logVerbose (const juce::String& text)
{
    MarlLogger::getInstance().logVerbose (text, {});
}

//==============================================================================
void FolderWatcher::callOnMessageThread (std::function<void()> fn)
{
    // On the message thread fn runs at once, before this call returns; from another thread it is
    // queued and runs later. Callers must be ready for both. The manager is fetched without being
    // created, so asking has no side effect.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->isThisTheMessageThread())
    {
        fn();
        return;
    }
    juce::MessageManager::callAsync ([f = std::move (fn)] { f(); });
}

void FolderWatcher::post (std::function<void (FolderWatcher&)> fn)
{
    auto self = selfReference;
    // The check is made when the function runs, not when it is posted, because the watcher can be
    // deleted in between. The function is then dropped.
    callOnMessageThread ([self, f = std::move (fn)] {
        if (auto* watcher = self.get())
            f (*watcher);
    });
}

//==============================================================================
void FolderWatcher::beginScanning (ScanCatalogue& catalogue, ScanCollectionsPanel& panel)
{
    JUCE_ASSERT_MESSAGE_THREAD
    database = &catalogue;
    collectionsComponent = &panel;
    panel.setFolderWatcher (this);

    logVerbose ("WATCHEDFOLDERS: beginScanning.");
    // The database and panel pointers are set before the thread starts, since the work it leads to
    // reads them.
    startThread();

    const bool automatic = Options::automaticallyScanWatchedFolders();
    const bool checkOnly = ! automatic;
    logVerbose (juce::String ("WATCHEDFOLDERS: beginScanning in ") + (automatic ? "full scan" : "check-only") + " mode.");

    for (auto& root : getWatchedRoots())
    {
        const auto result = scanCollection (root, true, true, true, checkOnly);
        if (result != done)
            MarlLogger::getInstance().logError ("FolderWatcher::beginScanning",
                                                "Failed to scan root " + root.getWatchedPath() + " because: " + resultText (result));
    }

    // Keeps a second call from registering the listener again. stopScanning resets the flag, so
    // scanning can be started anew.
    if (! listening)
    {
        fileSystemWatcher.addListener (this);
        listening = true;
    }
}

juce::Array<CollectionInfo> FolderWatcher::getWatchedRoots()
{
    const juce::String source ("FolderWatcher::getWatchedRoots");
    // Reads in two steps: the system section's child ids first, then the collections with those
    // ids. A failed read gives an empty array, so the caller scans nothing this time, and the log
    // tells a failed read from a database without collections.
    if (database == nullptr)
        return {};

    auto system = database->getSystemCollectionsThreadSafe();
    if (! system.has_value())
    {
        MarlLogger::getInstance().logError (source, "Could not read system collections (mongo pool starved) -- not a real empty database, skipping this scan cycle");
        return {};
    }
    if (system->isEmpty())
    {
        MarlLogger::getInstance().logError (source, "No system collections found in database");
        return {};
    }

    juce::StringArray ids;
    for (auto& c : *system)
    {
        if (c.collectionId() == CollectionInfoConstants::sectionIdSystem)
        {
            ids = c.childIds();
            break;
        }
    }

    auto roots = database->getCollectionsByIdsThreadSafe (ids);
    if (! roots.has_value())
    {
        MarlLogger::getInstance().logError (source, "Could not read watched root collections (mongo pool starved) -- skipping this scan cycle");
        return {};
    }
    return *roots;
}

int FolderWatcher::scanCollection (const CollectionInfo& collection, bool scanFiles, bool scanFolders, bool recurse, bool checkOnly)
{
    // Queues a scan and makes sure the folder is watched. Both done and alreadyWatched mean that
    // the scan is queued; notAFolder and failure mean that nothing was.
    const auto path = collection.getWatchedPath();
    if (path.isEmpty())
        return notAFolder;

    const juce::File folder (path);
    if (! folder.isDirectory())
    {
        MarlLogger::getInstance().logError ("WATCHEDFOLDERS: scanCollection: path is not a directory: " + folder.getFullPathName(), {});
        return notAFolder;
    }

    logVerbose ("WATCHEDFOLDERS: scheduling scan of: " + folder.getFullPathName());

    {
        // The lock covers just the queue and is released before the watcher list is locked further
        // down, so the two locks are not held together here.
        const juce::ScopedLock sl (queueLock);
        try
        {
            auto job = std::make_unique<Scanner> (*this, collection, scanFiles, scanFolders, recurse, checkOnly);
            logVerbose ("WATCHEDFOLDERS: creating scanner w/ job number: " + juce::String (job->jobNumber));
            scanners.push_back (std::move (job));
        }
        catch (const std::exception& e)
        {
            MarlLogger::getInstance().logError ("FolderWatcher::scanCollection", "Failed to allocate memory for scanner: " + juce::String (e.what()));
            return failure;
        }
    }

    // Wakes the worker after the job is in the queue, as it could otherwise sleep for up to two
    // seconds.
    workAvailable.signal();
    updateScanStatus (true);

    // A folder inside a watched one is covered by that watch already, so no second one is added.
    if (isWatchedOnDisk (folder))
        return alreadyWatched;

    const juce::ScopedLock sl (watcherListLock);
    // A failed watch is logged but does not change the result, because the scan itself is queued
    // all the same.
    if (! fileSystemWatcher.addFolder (folder))
        MarlLogger::getInstance().logError ("FolderWatcher::scanCollection", "Could not watch " + folder.getFullPathName() + ": " + fileSystemWatcher.getLastError());
    return done;
}

void FolderWatcher::addCollectionForFolder (const juce::File& folder, CollectionInfo parent)
{
    if (! folder.isDirectory())
    {
        MarlLogger::getInstance().logError ("WATCHEDFOLDERS: addCollectionForFolder: path is not a directory: " + folder.getFullPathName(), {});
        return;
    }
    // Just notes the request. run takes it later and has the collection made on the message
    // thread, so the caller cannot expect the collection to exist on return.
    const juce::ScopedLock sl (queueLock);
    collectionSpecs.push_back ({ folder.getFullPathName(), parent.collectionId() });
}

int FolderWatcher::watchFolder (const juce::File& folder)
{
    // A result of done means that the request was accepted, not that the folder is being watched
    // yet.
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return notAFolder;
    if (isAlreadyWatched (folder))
        return alreadyWatched;
    {
        // Its collection is made on a later pass of the worker: until then
        // the folder counts as watched, so a second request makes no second
        // collection of it.
        const juce::ScopedLock sl (queueLock);
        rootsBeingAdded.add (folder.getFullPathName());
    }
    // Queued after the entry in rootsBeingAdded. The other way round, the worker could start the
    // creation, which removes that entry, before it was added, and the folder would then count as
    // watched for good.
    addCollectionForFolder (folder, CollectionInfo());
    return done;
}

namespace
{
bool isOrLiesIn (const juce::String& path, const juce::String& folder)
{
    // Case is ignored for the folder itself, so "/Music/Rain" and "/music/rain" count as the same
    // folder.
    return path.equalsIgnoreCase (folder) || ScheduledScanList::isBelow (path, folder);
}
} // namespace

bool FolderWatcher::isWatchedOnDisk (const juce::File& folder)
{
    const juce::ScopedLock sl (watcherListLock);
    const auto path = folder.getFullPathName();
    for (auto& watched : fileSystemWatcher.getWatchedFolders())
        if (isOrLiesIn (path, watched.getFullPathName()))
            return true;
    return false;
}

bool FolderWatcher::isAlreadyWatched (const juce::File& folder)
{
    // Looks at folders watched on disk first, then at those waiting for their collection. Each
    // list is read under its own lock, one after the other.
    if (isWatchedOnDisk (folder))
        return true;
    const auto path = folder.getFullPathName();
    const juce::ScopedLock sl (queueLock);
    for (const auto& root : rootsBeingAdded)
        if (isOrLiesIn (path, root))
            return true;
    return false;
}

void FolderWatcher::deleteCollection (CollectionInfo collection)
{
    const juce::File folder (collection.getWatchedPath());
    const auto id = collection.collectionId();
    logVerbose ("WATCHEDFOLDERS: deleteCollection: removing watched folder: " + folder.getFullPathName() + " with id: " + id);

    // Just the id is captured, as the function may run after the caller has gone on. The panel is
    // changed on the message thread, while the watch on the folder is removed below on the calling
    // thread.
    post ([id] (FolderWatcher& w) {
        if (w.collectionsComponent == nullptr)
            return;
        if (! w.collectionsComponent->removeCollection (id))
            MarlLogger::getInstance().logWarning ("CollectionTree::deleteWatchedCollection:", "Failed to delete collection: " + id);
        w.collectionsComponent->triggerNewSearchWithCurrentSelections();
    });

    const juce::ScopedLock sl (watcherListLock);
    fileSystemWatcher.removeFolder (folder);
}

void FolderWatcher::pauseScanning()
{
    // Without a running worker there is nothing to pause, and the flag would hold up a later
    // start. run looks at it at the start of a pass, not between the jobs it takes from the queue.
    if (isThreadRunning())
        paused = true;
}

void FolderWatcher::resumeScanning()
{
    if (! isThreadRunning())
        return;
    logVerbose ("+ RESUMING SCANNING");
    bool expected = true;
    // Wakes the worker just when scanning was really paused, so a needless call does nothing. Jobs
    // queued during the pause are then taken without waiting for the timeout.
    if (paused.compare_exchange_strong (expected, false))
        workAvailable.signal();
}

void FolderWatcher::cancelPendingScans()
{
    logVerbose ("WATCHEDFOLDERS: cancelPendingScans.");
    // Covers the job being run, which has left the queue and is not reached by clearing it. run
    // resets the flag once that job has returned and nothing is queued.
    cancelRequested = true;
    {
        const juce::ScopedLock sl (queueLock);
        scanners.clear();
    }
    {
        const juce::ScopedLock sl (queueLock);
        collectionSpecs.clear();
        // Without this the dropped folders would go on counting as watched and could not be added
        // again.
        rootsBeingAdded.clear();
    }
    scheduledScans.clear();
}

int FolderWatcher::stopScanning()
{
    logVerbose ("WATCHEDFOLDERS: stopScanning.");
    // The timer and the listener stop first so that they bring in no new work. The exit flag is
    // set before the signal, so that a waiting worker finds it on waking. stopThread gives false
    // when the thread did not end by itself within five seconds.
    stopTimer();
    fileSystemWatcher.removeListener (this);
    listening = false;
    signalThreadShouldExit();
    workAvailable.signal();
    return stopThread (5000) ? done : failure;
}

int FolderWatcher::getNumQueued() const
{
    const juce::ScopedLock sl (queueLock);
    // Counts waiting work only: a running job has left the queue, which is why timerCallback also
    // looks at scannerRunning.
    return (int) (scanners.size() + collectionSpecs.size());
}

//==============================================================================
void FolderWatcher::run()
{
    while (! threadShouldExit())
    {
        // Wakes on a signal or after two seconds. The timeout is what gets waiting collection
        // requests served, because addCollectionForFolder sends no signal.
        workAvailable.wait (2000);

        if (paused)
        {
            if (threadShouldExit())
                break;
            logVerbose ("+ SCANNING PAUSED, WAITING FOR RESUME");
            // Back to waiting with the queues untouched, so jobs added during a pause are kept.
            continue;
        }

        for (;;)
        {
            if (threadShouldExit())
                break;

            std::unique_ptr<Scanner> job;
            {
                const juce::ScopedLock sl (queueLock);
                if (scanners.empty())
                    break;
                // The job is moved out under the lock but run without it, so other threads can
                // queue more while it scans. It is destroyed at the end of this turn of the loop.
                job = std::move (scanners.front());
                scanners.pop_front();
            }

            scannerRunning = true;
            // An exception from one scan is logged and the loop goes on. Left uncaught it would
            // leave the thread function, and scannerRunning would stay set.
            try
            {
                job->scan();
            }
            catch (const std::exception& e)
            {
                MarlLogger::getInstance().logError ("FolderWatcher::run", "Exception during scanner execution: " + juce::String (e.what()));
            }
            scannerRunning = false;
        }

        // Reset only after the queue was emptied and the last job has returned, so a job that was
        // running when the cancel came sees the flag up to its end.
        if (cancelRequested && getNumQueued() == 0)
        {
            cancelRequested = false;
            logVerbose ("WATCHEDFOLDERS: cancellation completed, resetting flag");
        }

        // One collection is made at a time. The next request stays queued until runCreationJob has
        // lowered the count again, and is looked at on a later pass.
        if (collectionsBeingCreated.load() >= 1)
        {
            logVerbose ("createCollectionsAreReady: collection creation in progress, returning false");
        }
        else if (! threadShouldExit())
        {
            std::optional<CollectionSpec> spec;
            {
                const juce::ScopedLock sl (queueLock);
                if (! collectionSpecs.empty())
                {
                    spec = collectionSpecs.front();
                    collectionSpecs.pop_front();
                }
            }
            if (spec.has_value() && spec->folderPath.isNotEmpty())
            {
                // Raised before the job is posted, as the message thread could otherwise finish it
                // and lower the count first.
                ++collectionsBeingCreated;
                // A copy for the posted function, which can run after spec has gone out of scope.
                const auto s = *spec;
                post ([s] (FolderWatcher& w) { w.runCreationJob (s); });
            }
        }
    }

    MarlLogger::getInstance().logVerbose ("FolderWatcher::run", "Thread exit requested, terminating main loop");
    MarlLogger::getInstance().logVerbose ("FolderWatcher::run", "Background thread terminated");
}

void FolderWatcher::runCreationJob (const CollectionSpec& spec)
{
    {
        // From here on the folder is watched once its first scan is queued
        // below, or, when no collection could be made, not at all.
        const juce::ScopedLock sl (queueLock);
        rootsBeingAdded.removeString (spec.folderPath);
    }
    try
    {
        const juce::File folder (spec.folderPath);
        const auto name = folder.getFileName();

        // Runs on the message thread: finds the place among the siblings, creates and stores the
        // collection, then queues its first full scan.
        if (collectionsComponent != nullptr)
        {
            auto root = collectionsComponent->getRootCollection();
            // An empty parent id stands for the system section, where the siblings for the sorted
            // position are looked up.
            auto parent = root.getChildCollectionById (spec.parentId.isEmpty() ? CollectionInfoConstants::sectionIdSystem : spec.parentId);

            // Stays -1 when no sibling sorts after the new name. Otherwise it is the place of the
            // first one that does: with "Alpha" and "Door" present, "birds" gets index 1, since
            // case is ignored.
            int index = -1;
            if (parent.collectionId().isNotEmpty())
            {
                auto tree = parent.getTree();
                int childIndex = 0;
                for (int i = 0; i < tree.getNumChildren(); ++i)
                {
                    CollectionInfo child (tree.getChild (i));
                    if (child.name().toLowerCase().compare (name.toLowerCase()) > 0)
                    {
                        index = childIndex;
                        break;
                    }
                    ++childIndex;
                }
            }

            auto info = collectionsComponent->addNewCollection (name, spec.parentId, folder, index, false, false, false);
            if (info.collectionId().isNotEmpty())
            {
                info.setExpanded (false);
                // Has to be set before scanCollection is called, which reads the path from the
                // collection and refuses an empty one.
                info.setWatchedPath (folder.getFullPathName());
                if (database != nullptr)
                    database->saveUserCollection (info, false, false);
                scanCollection (info, true, true, true, false);
            }
        }
    }
    catch (const std::exception& e)
    {
        MarlLogger::getInstance().logError ("FolderWatcher::run", "Failed to create collection for: " + spec.folderPath + " - " + juce::String (e.what()));
    }
    // Placed after the catch so that it also runs when the creation failed. If the count stayed
    // up, run would take no further requests.
    --collectionsBeingCreated;
}

//==============================================================================
void FolderWatcher::updateScanStatus (bool nowScanning)
{
    // Only a real change of state sends a message, so the timer can call this on each tick.
    if (scanning.exchange (nowScanning) == nowScanning)
        return;
    // Each new scanning period starts without changes, which lets notifyChangesFound report once
    // more.
    if (nowScanning)
        changesFound = false;
    post ([] (FolderWatcher& w) { w.sendChangeMessage(); });
}

void FolderWatcher::notifyChangesFound()
{
    // The first change of a scanning period sends a message and later ones return here, so a scan
    // with thousands of changes does not flood the listeners.
    if (changesFound.exchange (true))
        return;
    post ([] (FolderWatcher& w) { w.sendChangeMessage(); });
}

void FolderWatcher::updateScanProgress (const juce::String& folderPath)
{
    post ([folderPath] (FolderWatcher& w) {
        // The callback is tested on the message thread when the function runs, so it may be unset.
        if (w.onScanProgress)
            w.onScanProgress (folderPath);
    });
}

void FolderWatcher::addOrUpdateSounds (const CollectionInfo& collection, const juce::Array<MarlSound>& sounds)
{
    logVerbose ("WATCHEDFOLDERS: addOrUpdateSounds: adding or updating " + juce::String (sounds.size())
                + " sounds in collection " + collection.getWatchedPath());

    // Collection and sounds are captured as copies, because the caller may be done with its own
    // before this runs.
    post ([collection, sounds] (FolderWatcher& w) {
        if (collection.id().isEmpty())
        {
            MarlLogger::getInstance().logWarning ("CollectionTree::addOrUpdateSounds:", "Invalid collection!");
            return;
        }
        // The try block sits inside the posted function: when the call comes from the worker, a
        // throw here happens on the message thread and would not reach a handler in run.
        try
        {
            if (w.database != nullptr)
                w.database->updateCollectionMembers (collection, sounds, true);
        }
        catch (const std::exception& e)
        {
            MarlLogger::getInstance().logError ("FolderWatcher::addOrUpdateSounds",
                                                "Failed to add/update sounds in collection: " + collection.getWatchedPath() + " - " + juce::String (e.what()));
        }
    });
}

void FolderWatcher::markCollectionStale (const CollectionInfo& collection, bool stale)
{
    const auto id = collection.collectionId();
    post ([id, stale] (FolderWatcher& w) {
        if (w.collectionsComponent == nullptr)
            return;
        auto node = w.collectionsComponent->getCollectionNode (id);
        // The node is looked up when the function runs, and a collection that has gone by then is
        // skipped. The null undo manager keeps the change out of any undo history.
        if (node.isValid())
            node.setProperty (CollectionInfoFields::needsRescanProperty, stale, nullptr);
    });
}

void FolderWatcher::markCollectionsStale (const juce::Array<CollectionInfo>& collections, bool stale)
{
    juce::StringArray ids;
    for (auto& c : collections)
        ids.add (c.collectionId());

    // Marks all the collections with one posted call instead of one for each, and an empty list
    // does nothing.
    post ([ids, stale] (FolderWatcher& w) {
        if (! ids.isEmpty() && w.collectionsComponent != nullptr)
            w.collectionsComponent->markCollectionsNeedRescan (ids, stale);
    });
}

void FolderWatcher::deleteSounds (const CollectionInfo& collection, const juce::StringArray& soundIds)
{
    logVerbose ("WATCHEDFOLDERS: deleteSounds: deleting " + juce::String (soundIds.size()) + " sounds in collection " + collection.getWatchedPath());

    // Works like addOrUpdateSounds: copies are captured, a collection without an id is refused
    // with a warning, and exceptions are caught where they arise.
    post ([collection, soundIds] (FolderWatcher& w) {
        if (collection.id().isEmpty())
        {
            MarlLogger::getInstance().logWarning ("CollectionTree::deleteSounds:", "Invalid collection!");
            return;
        }
        try
        {
            if (w.database != nullptr)
                w.database->removeSoundsByIdFromCollectionAsync (collection, soundIds, false);
        }
        catch (const std::exception& e)
        {
            MarlLogger::getInstance().logError ("FolderWatcher::deleteSounds",
                                                "Failed to delete sounds from collection: " + collection.getWatchedPath() + " - " + juce::String (e.what()));
        }
    });
}

void FolderWatcher::deleteCollections (const juce::Array<CollectionInfo>& collections, int jobNumber)
{
    juce::StringArray ids;
    for (auto& c : collections)
    {
        const juce::File folder (c.getWatchedPath());
        logVerbose ("WATCHEDFOLDERS (" + juce::String (jobNumber) + "): deleteCollections: removing watched folder: "
                    + folder.getFullPathName() + " with id: " + c.collectionId());
        ids.add (c.collectionId());
        // Locked afresh for each folder, so other threads can get at the list in between. The
        // watches go on the calling thread, while the tree and the database are changed in the
        // function posted below.
        const juce::ScopedLock sl (watcherListLock);
        fileSystemWatcher.removeFolder (folder);
    }

    post ([ids] (FolderWatcher& w) {
        auto* panel = w.collectionsComponent;
        if (panel == nullptr)
            return;

        // Paired with endBatchChange below. There is no return between the two, and one added
        // there would leave the batch open.
        panel->beginBatchChange();
        juce::Array<CollectionInfo> systemOnes;
        bool handled = false;

        for (auto& id : ids)
        {
            auto node = panel->getCollectionNode (id);
            // Ids whose node has already left the tree are skipped. If that is true of all of
            // them, handled stays false and the warning below is logged.
            if (! node.isValid())
                continue;
            handled = true;
            auto parent = node.getParent();
            if (parent.isValid())
                parent.removeChild (node, nullptr);

            // The node can still be read after its removal, since a ValueTree shares its data by
            // reference count.
            CollectionInfo info (node);
            // Collections of the system user are gathered and deleted from the database in one
            // call; the others are handed to the panel's own deletion queue.
            if (info.userId() == CollectionInfoFields::systemCollectionUserId)
                systemOnes.add (info);
            else
                panel->queueCollectionToBeDeleted (node);
        }

        // Starts as true so that having no system collections to delete does not count as a
        // failure.
        bool deleted = true;
        if (! systemOnes.isEmpty() && w.database != nullptr)
            deleted = w.database->deleteUserCollections (systemOnes);

        if (! handled || ! deleted)
            MarlLogger::getInstance().logWarning ("CollectionTree::deleteWatchedCollections:", "Failed to delete one or more of: " + ids.joinIntoString (", "));

        panel->endBatchChange();
        panel->refreshCollectionsTree (true);
        panel->triggerNewSearchWithCurrentSelections();
    });
}

//==============================================================================
void FolderWatcher::fileChanged (juce::File item, FileSystemWatcher::FileSystemEvent event)
{
    const auto fullPath = item.getFullPathName();
    // The Finder writes these files when a folder is merely viewed, and each write would otherwise
    // cause a scan.
    if (fullPath.endsWith (".DS_Store"))
        return;
    // A write-back's copy: its rename over the sound file is the event that counts.
    if (chunked::SafeFileReplacement::isTemporaryFileName (item.getFileName()))
        return;

    // The folder around the item is scanned, not the item itself: an event for
    // "/Sounds/Rain/a.wav" schedules "/Sounds/Rain".
    const auto parent = fullPath.upToLastOccurrenceOf ("/", false, false);
    const bool isFile = item.existsAsFile();
    const bool isDirectory = item.isDirectory();

    ScheduledScan scan;
    scan.folder = parent;
    scan.checkOnly = ! Options::automaticallyScanWatchedFolders();
    scan.scheduledTime = juce::Time::currentTimeMillis();

    switch (event)
    {
        case FileSystemWatcher::fileDeleted:
        case FileSystemWatcher::fileRenamedOldName:
            // An item that is gone can no longer be asked whether it was a file or a folder, so
            // both kinds are scanned. Its parent is enough, as nothing is left below it.
            scan.scanFiles = scan.scanFolders = true;
            scan.recurse = false;
            break;
        case FileSystemWatcher::fileCreated:
        case FileSystemWatcher::fileUpdated:
        case FileSystemWatcher::fileRenamedNewName:
            // A file needs only the files of its parent looked at. A folder can arrive with
            // contents, so folders are scanned and the scan goes down into them.
            scan.scanFiles = isFile;
            scan.scanFolders = scan.recurse = isDirectory;
            break;
    }

    logVerbose ("WATCHEDFOLDERS: " + FileSystemWatcher::eventName (event) + ": " + fullPath);

    // The result is true when a scheduled scan was updated, so several events for one folder can
    // share a scan.
    if (scheduledScans.schedule (scan))
        logVerbose ("WATCHEDFOLDERS: scheduleScan -- updating existing scheduled scan for " + parent);
    else
        logVerbose ("WATCHEDFOLDERS: scheduleScan -- added new scheduled scan for " + parent);
}

void FolderWatcher::watchError (const juce::String& message)
{
    MarlLogger::getInstance().logError ("FolderWatcher::watchError", message);
}

void FolderWatcher::timerCallback()
{
    // Scheduled scans stay in their list during a pause and are taken up again afterwards.
    if (paused)
    {
        logVerbose ("+ (timerCallback) SCANNING PAUSED, WAITING FOR RESUME");
        return;
    }

    const int n = scheduledScans.size();
    const bool busy = getNumQueued() > 0;

    // Scheduled scans wait until the queue is empty, which gives further events time to join them.
    if (busy)
    {
        updateScanStatus (true);
        if (n > 0)
            logVerbose ("WATCHEDFOLDERS: timerCallback: waiting for pause because thread pool is busy");
        return;
    }

    // With nothing queued the status depends on whether a job is still running. This call is what
    // brings the scanning state to its end.
    updateScanStatus (scannerRunning.load());
    if (n == 0)
        return;

    const auto now = juce::Time::currentTimeMillis();
    // Takes one due scan per tick. The job it makes keeps the queue busy, so the next one usually
    // waits for it.
    auto first = scheduledScans.takeFirstDue (now);
    if (! first.has_value())
        return;

    logVerbose ("WATCHEDFOLDERS: timerCallback: performing scheduled scan for " + first->folder);

    try
    {
        auto collection = database != nullptr ? database->findCollectionForFolder (first->folder) : CollectionInfo();
        if (collection.collectionId().isNotEmpty())
        {
            scanCollection (collection, first->scanFiles, first->scanFolders, first->recurse, first->checkOnly);
            return;
        }

        constexpr int maximumAttempts = 3;
        // The collection of a new folder may not exist yet, so the scan is tried again later while
        // the folder is still there. With attempt at 2 the warning reads "attempt 3/3"; a higher
        // count ends in the error below.
        if (first->folder.isNotEmpty() && juce::File (first->folder).isDirectory() && first->attempt <= 2)
        {
            scheduledScans.requeue (*first, now);
            MarlLogger::getInstance().logWarning ("WATCHEDFOLDERS: timerCallback: collection not found for " + first->folder
                                                      + ", re-queueing scan (attempt " + juce::String (first->attempt + 1) + "/"
                                                      + juce::String (maximumAttempts) + ")",
                                                  {});
        }
        else
        {
            MarlLogger::getInstance().logError ("WATCHEDFOLDERS: timerCallback: collection not found for " + first->folder, {});
        }
    }
    catch (const std::exception& e)
    {
        MarlLogger::getInstance().logError ("FolderWatcher::timerCallback",
                                            "Exception during scheduled scan: " + juce::String (e.what()) + " for folder: " + first->folder);
    }
}

std::optional<std::vector<StoredFileState>> FolderWatcher::getSoundFileStatesInCollection (const juce::String& id)
{
    // nullopt means that the states could not be read, which is different from an empty list. A
    // caller must not take it for a collection without sounds.
    if (database == nullptr)
    {
        MarlLogger::getInstance().logError ("FolderWatcher::getSoundsInCollectionById", "Database pointer is null, cannot retrieve sounds for collection: " + id);
        return std::nullopt;
    }
    return database->getSoundFileStatesInCollectionThreadSafe (id);
}

std::optional<juce::Array<MarlSound>> FolderWatcher::getSoundsAtPathsInCollection (const juce::String& id, const juce::StringArray& paths)
{
    // Follows the same rule as above: no value means no answer, not that nothing was found at
    // these paths. The read runs on the caller's thread and is not posted.
    if (database == nullptr)
        return std::nullopt;
    return database->getSoundsAtPathsInCollectionThreadSafe (id, paths);
}
