/*
 * A worker thread waits on inotify, turns the kernel's records into batches of changes and posts
 * them to the message thread, where the listeners are called. The public class forwards its work
 * to a shared Impl; posted batches hold it weakly, so what arrives after destruction is dropped.
 * The list of roots decides which watches stay, and the map from watch descriptor to path gives a
 * record its full path; one mutex guards both. The last error has a lock of its own, which may be
 * taken inside the main one but not the other way round.
 */
#include "FileSystemWatcher.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE
                               | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
                               | IN_ONLYDIR | IN_EXCL_UNLINK;

bool isUnder (const juce::String& path, const juce::String& folder)
{
    if (path == folder)
        return true;
    // The slash is added before comparing so that /a/bc does not count as being under /a/b.
    return path.startsWith (folder.endsWithChar ('/') ? folder : folder + "/");
}

juce::String joinPath (const juce::String& folder, const char* name)
{
    return folder.endsWithChar ('/') ? folder + juce::String::fromUTF8 (name)
                                     : folder + "/" + juce::String::fromUTF8 (name);
}
} // namespace

// Methods ending in Locked expect the caller to hold `mutex`; it is not recursive, so they must
// not take it again. Objects must be owned by a shared_ptr, because post() calls
// shared_from_this().
class FileSystemWatcher::Impl : public std::enable_shared_from_this<Impl>
{
public:
    struct Change
    {
        juce::String root;
        juce::String item;
        FileSystemEvent event;
    };

    Impl()
    {
        inotifyFd = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd < 0)
            initError = "File-system events are unavailable (inotify_init1 failed: "
                        + juce::String (std::strerror (errno)) + ")";
        wakeFd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    }

    ~Impl() { stop(); }

    // Separate from the constructor because the worker may call post(), which needs the shared_ptr
    // that owns this object to exist already.
    void start()
    {
        if (inotifyFd >= 0 && wakeFd >= 0)
            worker = std::thread ([this] { run(); });
    }

    // Can run twice, from ~FileSystemWatcher and again from ~Impl: after the first pass the thread
    // is not joinable and the descriptors are -1.
    void stop()
    {
        if (worker.joinable())
        {
            // Set before the write, so that the worker sees it once poll() returns; the eventfd is
            // what ends a poll that has no timeout.
            quit = true;
            uint64_t one = 1;
            [[maybe_unused]] auto written = ::write (wakeFd, &one, sizeof (one));
            // The descriptors may be closed only after this, as the worker still polls and reads
            // them.
            worker.join();
        }
        if (inotifyFd >= 0)
            ::close (inotifyFd);
        if (wakeFd >= 0)
            ::close (wakeFd);
        inotifyFd = wakeFd = -1;
    }

    bool addFolder (const juce::File& folder)
    {
        const auto path = folder.getFullPathName();
        if (! folder.isDirectory())
        {
            reportError ("Cannot watch a path that is not a folder: " + path);
            return false;
        }
        if (inotifyFd < 0)
        {
            reportError (initError + ": " + path);
            return false;
        }

        std::lock_guard<std::mutex> lock (mutex);
        for (auto& r : roots)
            if (r == path)
                return true;
        roots.add (path);
        // The null argument means that what is already in the folder is not reported as created.
        return addTreeLocked (path, nullptr);
    }

    void removeFolder (const juce::File& folder)
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (! roots.contains (folder.getFullPathName()))
            return;
        roots.removeString (folder.getFullPathName());
        // Watches still covered by another root stay: with /a and /a/b added, removing /a/b leaves
        // its watch in place for /a.
        pruneWatchesLocked();
    }

    void removeAllFolders()
    {
        std::lock_guard<std::mutex> lock (mutex);
        roots.clear();
        pruneWatchesLocked();
    }

    juce::Array<juce::File> getWatchedFolders() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        juce::Array<juce::File> result;
        for (auto& r : roots)
            result.add (juce::File (r));
        return result;
    }

    int getNumWatches() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return (int) wdToPath.size();
    }

    juce::String getLastError() const
    {
        std::lock_guard<std::mutex> lock (errorMutex);
        return lastError;
    }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** Message thread: hands one batch to the listeners. */
    void deliver (const std::vector<Change>& batch, const juce::StringArray& errors)
    {
        // Runs without `mutex`, so a listener can call back into the watcher, for instance to add
        // a folder.
        for (auto& e : errors)
            listeners.call ([&] (Listener& l) { l.watchError (e); });

        juce::String currentRoot;
        bool first = true;
        for (auto& c : batch)
        {
            // Announces a root whenever it differs from the previous change's: changes in roots A,
            // A, B, A give folderChanged for A, B and A again.
            if (first || c.root != currentRoot)
            {
                currentRoot = c.root;
                first = false;
                const juce::File rootFile (c.root);
                listeners.call ([&] (Listener& l) { l.folderChanged (rootFile); });
            }
            const juce::File item (c.item);
            listeners.call ([&] (Listener& l) { l.fileChanged (item, c.event); });
        }
    }

private:
    void reportError (const juce::String& message)
    {
        {
            std::lock_guard<std::mutex> lock (errorMutex);
            lastError = message;
        }
        post ({}, juce::StringArray (message));
    }

    void post (std::vector<Change> batch, juce::StringArray errors)
    {
        // A strong reference here would keep Impl alive until the message loop ran. callAsync only
        // queues the call, so posting with `mutex` held does not run listeners under it.
        std::weak_ptr<Impl> weak = shared_from_this();
        juce::MessageManager::callAsync ([weak, batch = std::move (batch), errors = std::move (errors)] {
            if (auto self = weak.lock())
                self->deliver (batch, errors);
        });
    }

    /** Adds watches on `path` and every folder below it. When `created` is
        given, items found inside (which may have appeared before the watch
        existed) are appended to it as created. */
    bool addTreeLocked (const juce::String& path, std::vector<Change>* created)
    {
        // The watch comes before the listing: an item made in between is then seen by the listing,
        // by an event or by both. The other order could miss it.
        const int wd = inotify_add_watch (inotifyFd, path.toRawUTF8(), watchMask);
        if (wd < 0)
        {
            const int err = errno;
            juce::String message;
            if (err == ENOSPC)
                message = "The limit of file-system watches was reached (fs.inotify.max_user_watches)"
                          ", changes below this folder will not be seen: "
                          + path;
            else
                message = "Could not watch folder " + path + ": " + juce::String (std::strerror (err));
            {
                std::lock_guard<std::mutex> lock (errorMutex);
                lastError = message;
            }
            pendingErrors.add (message);
            flushErrorsLater();
            return false;
        }
        // The kernel returns the same descriptor for a folder it already watches, so adding a
        // nested root replaces the path and makes no second entry.
        wdToPath[wd] = path;

        bool ok = true;
        if (DIR* dir = opendir (path.toRawUTF8()))
        {
            while (auto* entry = readdir (dir))
            {
                if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0)
                    continue;
                const auto child = joinPath (path, entry->d_name);
                // Symbolic links have a type of their own and are not followed, here or with lstat
                // below, so a link back to a parent cannot make the walk endless.
                bool isDir = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN)
                {
                    struct stat st
                    {
                    };
                    isDir = lstat (child.toRawUTF8(), &st) == 0 && S_ISDIR (st.st_mode);
                }
                if (created != nullptr)
                    created->push_back ({ rootForLocked (child), child, fileCreated });
                // The call stands first so that an earlier failure does not skip it through
                // short-circuiting: siblings are still watched after one folder fails.
                if (isDir)
                    ok = addTreeLocked (child, created) && ok;
            }
            closedir (dir);
        }
        return ok;
    }

    void flushErrorsLater()
    {
        if (pendingErrors.isEmpty())
            return;
        auto errors = pendingErrors;
        pendingErrors.clear();
        post ({}, errors);
    }

    void removeWatchesUnderLocked (const juce::String& path)
    {
        for (auto it = wdToPath.begin(); it != wdToPath.end();)
        {
            if (isUnder (it->second, path))
            {
                // The kernel answers with IN_IGNORED for this descriptor; the entry is erased
                // before `mutex` is released, so handleBuffer() finds none and skips that record.
                inotify_rm_watch (inotifyFd, it->first);
                it = wdToPath.erase (it);
            }
            else
                ++it;
        }
    }

    void pruneWatchesLocked()
    {
        for (auto it = wdToPath.begin(); it != wdToPath.end();)
        {
            if (rootForLocked (it->second).isEmpty())
            {
                inotify_rm_watch (inotifyFd, it->first);
                it = wdToPath.erase (it);
            }
            else
                ++it;
        }
    }

    juce::String rootForLocked (const juce::String& path) const
    {
        // The first root added wins: with /a added before /a/b, a change to /a/b/x is reported
        // under /a. An empty result means that no root covers the path.
        for (auto& r : roots)
            if (isUnder (path, r))
                return r;
        return {};
    }

    void run()
    {
        alignas (inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = { { inotifyFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };

        while (! quit)
        {
            if (poll (fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (quit)
                break;
            if ((fds[0].revents & POLLIN) == 0)
                continue;

            std::vector<Change> batch;
            for (;;)
            {
                // Returns -1 with EAGAIN once the queue is drained, so one batch holds all that
                // was waiting.
                const auto length = ::read (inotifyFd, buffer, sizeof (buffer));
                if (length <= 0)
                    break;
                handleBuffer (buffer, (size_t) length, batch);
            }

            std::lock_guard<std::mutex> lock (mutex);
            flushErrorsLater();
            if (! batch.empty())
                post (std::move (batch), {});
        }
    }

    static FileSystemEvent eventFor (uint32_t mask, bool& recognised)
    {
        recognised = true;
        if (mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE))
            return fileUpdated;
        if (mask & IN_DELETE)
            return fileDeleted;
        if (mask & IN_MOVED_FROM)
            return fileRenamedOldName;
        if (mask & IN_MOVED_TO)
            return fileRenamedNewName;
        if (mask & IN_CREATE)
            return fileCreated;
        recognised = false;
        return fileUpdated;
    }

    void handleBuffer (const char* buffer, size_t length, std::vector<Change>& batch)
    {
        std::lock_guard<std::mutex> lock (mutex);

        for (size_t offset = 0; offset < length;)
        {
            const auto* ev = reinterpret_cast<const inotify_event*> (buffer + offset);
            // Records vary in length, as `len` counts the name with its padding: a 16-byte header
            // and a name padded to 16 bytes put the next record at offset 32.
            offset += sizeof (inotify_event) + ev->len;

            // Tested before the lookup because this record carries descriptor -1, which the map
            // never holds, and would be dropped there.
            if (ev->mask & IN_Q_OVERFLOW)
            {
                const juce::String message ("The file-system event queue overflowed; some changes below watched folders were missed");
                {
                    std::lock_guard<std::mutex> errorLock (errorMutex);
                    lastError = message;
                }
                pendingErrors.add (message);
                continue;
            }

            auto found = wdToPath.find (ev->wd);
            if (found == wdToPath.end())
                continue;

            if (ev->mask & IN_IGNORED)
            {
                wdToPath.erase (found);
                continue;
            }
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF))
                continue; // the parent's watch reports the item itself

            const auto folder = found->second;
            const auto item = ev->len > 0 ? joinPath (folder, ev->name) : folder;
            const bool isDir = (ev->mask & IN_ISDIR) != 0;

            bool recognised = false;
            const auto event = eventFor (ev->mask, recognised);
            if (! recognised)
                continue;

            const auto root = rootForLocked (item);
            if (root.isEmpty())
                continue;

            // Merges neighbours only: create, modify and close of one file give fileCreated and
            // one fileUpdated, while updates of x, y, x stay three.
            if (batch.empty() || batch.back().item != item || batch.back().event != event)
                batch.push_back ({ root, item, event });

            if (isDir)
            {
                // A watch follows the folder, not its name, so the old paths must go before the
                // new name is added. A created folder may already hold items that no event will
                // report, hence the batch; the contents of a moved one are not new.
                if (event == fileDeleted || event == fileRenamedOldName)
                    removeWatchesUnderLocked (item);
                else if (event == fileCreated || event == fileRenamedNewName)
                    addTreeLocked (item, event == fileCreated ? &batch : nullptr);
            }
        }
    }

    int inotifyFd = -1;
    int wakeFd = -1;
    juce::String initError;
    std::atomic<bool> quit { false };
    std::thread worker;

    mutable std::mutex mutex; // roots, wdToPath, pendingErrors
    juce::StringArray roots;
    std::map<int, juce::String> wdToPath;
    juce::StringArray pendingErrors;

    // Separate, so that getLastError() need not wait while a large tree is walked under `mutex`.
    mutable std::mutex errorMutex;
    juce::String lastError;

    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;
};

FileSystemWatcher::FileSystemWatcher()
    : impl (std::make_shared<Impl>())
{
    impl->start();
}

FileSystemWatcher::~FileSystemWatcher()
{
    // Joins the worker while the shared_ptr still owns Impl: in ~Impl it would be too late, as a
    // last post() there would make shared_from_this() throw. It also ends the thread if a delivery
    // still holds a reference.
    impl->stop();
}

bool FileSystemWatcher::addFolder (const juce::File& folder) { return impl->addFolder (folder); }
void FileSystemWatcher::removeFolder (const juce::File& folder) { impl->removeFolder (folder); }
void FileSystemWatcher::removeAllFolders() { impl->removeAllFolders(); }
juce::Array<juce::File> FileSystemWatcher::getWatchedFolders() const { return impl->getWatchedFolders(); }
void FileSystemWatcher::addListener (Listener* listener) { impl->addListener (listener); }
void FileSystemWatcher::removeListener (Listener* listener) { impl->removeListener (listener); }
juce::String FileSystemWatcher::getLastError() const { return impl->getLastError(); }
int FileSystemWatcher::getNumWatches() const { return impl->getNumWatches(); }

juce::String FileSystemWatcher::eventName (FileSystemEvent event)
{
    switch (event)
    {
        case fileCreated: return "fileCreated";
        case fileDeleted: return "fileDeleted";
        case fileUpdated: return "fileUpdated";
        case fileRenamedOldName: return "fileRenamedOldName";
        case fileRenamedNewName: return "fileRenamedNewName";
    }
    return {};
}
