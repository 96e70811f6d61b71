#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** Recursive file-system watcher over Linux inotify.

    Adding a folder watches it and every folder below it; folders created or
    moved in later are watched as they appear. Changes are delivered to the
    listeners on the message thread, in the order the kernel reported them,
    each batch preceded by one folderChanged() for the watched root it
    belongs to.

    Event mapping (per changed item, first match wins): modified or
    attributes changed -> fileUpdated; removed -> fileDeleted; moved away ->
    fileRenamedOldName; moved in -> fileRenamedNewName; created ->
    fileCreated.

    Errors (the per-user watch limit reached, the kernel's event queue
    overflowing, inotify unavailable) are reported to the listeners through
    watchError() on the message thread and kept in getLastError(); they are
    never ignored silently.

    All public methods may be called from any thread. Listener callbacks run
    only on the message thread; a listener must be removed before it is
    destroyed. Destroying the watcher stops its thread and drops undelivered
    events. */
class FileSystemWatcher
{
public:
    enum FileSystemEvent
    {
        fileCreated,
        fileDeleted,
        fileUpdated,
        fileRenamedOldName,
        fileRenamedNewName
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Something changed below the watched root `folder`. */
        virtual void folderChanged (juce::File /*folder*/) {}
        /** One changed item, by full path. */
        virtual void fileChanged (juce::File /*item*/, FileSystemEvent /*event*/) {}
        /** A watch could not be set up, or events were lost. */
        virtual void watchError (const juce::String& /*message*/) {}
    };

    FileSystemWatcher();
    ~FileSystemWatcher();

    /** Starts watching `folder` and everything below it. Adding a folder that
        is already in the list does nothing. Returns false (and reports the
        error) when the folder is not a directory or a watch could not be set
        up; a partly watched tree stays watched. */
    bool addFolder (const juce::File& folder);

    /** Stops watching `folder` when it is one of the added folders. */
    void removeFolder (const juce::File& folder);
    void removeAllFolders();

    /** The folders added, in the order they were added. */
    juce::Array<juce::File> getWatchedFolders() const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The text of the last error reported, empty when none. */
    juce::String getLastError() const;

    /** Number of kernel watches held (one per watched folder below the roots). */
    int getNumWatches() const;

    static juce::String eventName (FileSystemEvent event);

private:
    class Impl;
    std::shared_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileSystemWatcher)
};
