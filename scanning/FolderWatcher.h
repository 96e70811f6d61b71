#pragma once

#include "collections/CollectionInfo.h"
#include "FileSystemWatcher.h"
#include "sound/MarlSound.h"
#include "ScanCatalogue.h"
#include "ScheduledScanList.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>

class ScanCollectionsPanel;

/** Keeps watched folders and their collections in step with the disk.

    A file-system watcher on the watched roots turns changes into debounced
    rescans (fileChanged, timerCallback); rescans and first scans are queued
    as Scanner jobs that the worker thread "FolderWatcher" runs one after
    another; what a job finds is applied on the message thread (catalogue,
    collection tree, listeners) through the hand-off operations, which never
    block. New folders get their collections on the message thread, one
    creation at a time.

    Threads: construction, beginScanning, the tick, the file-system events,
    watchFolder, deleteCollection, cancelPendingScans and stopScanning on the
    message thread; scanCollection and addCollectionForFolder on any thread;
    pauseScanning and resumeScanning on any thread. Posted closures reach the
    watcher through a weak reference, so a closure that runs after the
    watcher is gone does nothing. The catalogue and the panel must outlive the
    watcher. */
class FolderWatcher : public juce::Timer,
                      public juce::ChangeBroadcaster,
                      public FileSystemWatcher::Listener,
                      public juce::Thread
{
public:
    enum Result
    {
        done = 0,
        alreadyWatched = 1,
        notFound = 3,
        notAFolder = 4,
        notScanning = 6,
        failure = 8
    };
    static juce::String resultText (int result);

    /** One queued folder scan (run by the worker). It keeps a copy of the
        collection's record of its own, made on the thread that queues it. */
    class Scanner
    {
    public:
        Scanner (FolderWatcher& owner, const CollectionInfo& collection, bool scanFiles, bool scanFolders,
                 bool recurse, bool checkOnly);

        void scan();
        void calculateFileChanges();
        void calculateFolderChanges();

        FolderWatcher* owner;
        CollectionInfo collection;
        bool scanFiles, scanFolders, recurse, checkOnly;
        juce::String transactionId;
        juce::int64 scanTime;
        juce::Array<MarlSound> soundsToAdd;
        juce::StringArray removedSoundIds;
        int jobNumber;

        static std::atomic<int> nextJobNumber;

    private:
        /** What a comparison leaves to free, freed on a thread of its own
            (waited for by the next comparison and by the destructor). */
        std::future<void> freeing;

        juce::String jobText() const;
        void logLine (const juce::String& text) const;

        JUCE_DECLARE_NON_COPYABLE (Scanner)
    };

    /** One folder waiting for its collection. */
    struct CollectionSpec
    {
        juce::String folderPath;
        juce::String parentId;
    };

    FolderWatcher();
    ~FolderWatcher() override;

    void beginScanning (ScanCatalogue& catalogue, ScanCollectionsPanel& panel);
    juce::Array<CollectionInfo> getWatchedRoots();
    int scanCollection (const CollectionInfo& collection, bool scanFiles, bool scanFolders, bool recurse, bool checkOnly);
    void addCollectionForFolder (const juce::File& folder, CollectionInfo parent);
    int watchFolder (const juce::File& folder);
    /** True when the folder, or a folder it lies in, is watched, or is a
        root that watchFolder took and whose collection is not made yet. */
    bool isAlreadyWatched (const juce::File& folder);
    void deleteCollection (CollectionInfo collection);
    void pauseScanning();
    void resumeScanning();
    void cancelPendingScans();
    int stopScanning();
    void updateScanStatus (bool nowScanning);

    // Hand-offs to the message thread (any thread; never wait).
    void updateScanProgress (const juce::String& folderPath);
    void notifyChangesFound();
    void addOrUpdateSounds (const CollectionInfo& collection, const juce::Array<MarlSound>& sounds);
    void markCollectionStale (const CollectionInfo& collection, bool stale);
    void markCollectionsStale (const juce::Array<CollectionInfo>& collections, bool stale);
    void deleteSounds (const CollectionInfo& collection, const juce::StringArray& soundIds);
    void deleteCollections (const juce::Array<CollectionInfo>& collections, int jobNumber);

    /** Runs fn now when called on the message thread, else posts it. */
    static void callOnMessageThread (std::function<void()> fn);

    // juce::Timer, juce::Thread, FileSystemWatcher::Listener
    void timerCallback() override;
    void run() override;
    void folderChanged (juce::File) override {}
    void fileChanged (juce::File item, FileSystemWatcher::FileSystemEvent event) override;
    void watchError (const juce::String& message) override;

    // Status read by listeners; progress callback set by the owner.
    std::atomic<bool> scanning { false };
    std::atomic<bool> changesFound { false };
    std::function<void (const juce::String&)> onScanProgress;

    /** Number of queued jobs and collection specs. */
    int getNumQueued() const;
    bool isPaused() const noexcept { return paused.load(); }
    juce::Array<ScheduledScan> getScheduledScans() const { return scheduledScans.getEntries(); }

    /** The debounce tick's period. */
    static constexpr int tickMillis = 1000;

private:
    friend class Scanner;

    /** Posts fn to run on the message thread while this watcher still exists. */
    void post (std::function<void (FolderWatcher&)> fn);
    void runCreationJob (const CollectionSpec& spec);
    /** The folder, or a folder it lies in, is one of the file-system watcher's. */
    bool isWatchedOnDisk (const juce::File& folder);
    /** What a rescan compares of the collection's records (path, file time,
        multi-mono set, ids); nothing when they cannot be read. */
    std::optional<std::vector<StoredFileState>> getSoundFileStatesInCollection (const juce::String& id);
    /** The whole records of the collection at those paths. */
    std::optional<juce::Array<MarlSound>> getSoundsAtPathsInCollection (const juce::String& id, const juce::StringArray& paths);
    void logVerbose (const juce::String& text);

    ScanCatalogue* database = nullptr;                    // not owned
    ScanCollectionsPanel* collectionsComponent = nullptr; // not owned
    juce::AudioFormatManager formatManager;
    FileSystemWatcher fileSystemWatcher;
    juce::CriticalSection watcherListLock; // serialises the watcher's folder list
    juce::WaitableEvent workAvailable;
    std::deque<std::unique_ptr<Scanner>> scanners;
    std::deque<CollectionSpec> collectionSpecs;
    /** Roots watchFolder took whose creation job has not run yet (queueLock). */
    juce::StringArray rootsBeingAdded;
    juce::CriticalSection queueLock;
    std::atomic<bool> scannerRunning { false };
    std::atomic<bool> cancelRequested { false };
    std::atomic<bool> paused { false };
    std::atomic<int> collectionsBeingCreated { 0 };
    bool listening = false;
    juce::String transactionId;
    ScheduledScanList scheduledScans;

    juce::WeakReference<FolderWatcher> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FolderWatcher)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderWatcher)
};
