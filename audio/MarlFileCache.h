#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>

/** A bounded folder of cached files below the application-data folder.

    Remembers per entry name the file's path, when it was last used and
    whether it is in use; once there are more than maxSize entries, the least
    recently used entry not in use is deleted from disk and forgotten.

    A file being written into the folder has an incomplete mark beside it
    (getIncompleteMark) until it is whole. A file still marked when a cache
    starts was left part-written by an earlier run that ended abruptly: it is
    deleted, never taken as an entry.

    Message thread only; holds no lock. */
class MarlFileCache
{
public:
    /** Uses (and creates) "<application-data>/<rootFolderName>/<cacheName>";
        files already there become entries used now (a file still marked
        incomplete is deleted instead, and every mark goes), then the cache
        is trimmed.
        With deleteOnDestroy the whole root folder goes with the cache. */
    MarlFileCache (const juce::String& cacheName, int maxEntries, const juce::String& rootFolderName, bool deleteOnDestroy);
    ~MarlFileCache();

    /** The application-data folder's child of that name, created when missing;
        an empty name gives "." plus a UUID kept for the life of the process. */
    static juce::File getMainCacheDirectory (const juce::String& folderName);

    /** The mark that says a file is still being written: an empty file of
        the same name in the hidden folder ".incomplete" beside it. The
        writer creates it before the file and deletes it once the file is
        whole or deleted. Any thread. */
    static juce::File getIncompleteMark (const juce::File& file);

    /** The file of that name in the cache folder (it need not exist yet),
        recorded under the entry name as used now; then trims. */
    juce::File addFileToCache (const juce::String& entryName, const juce::String& fileName);

    bool contains (const juce::String& entryName);

    /** The entry's full path while its file exists; an entry whose file has
        vanished is forgotten (and logged) and gives an empty text. */
    juce::String getCachedPath (const juce::String& entryName);

    void markFileInUse (const juce::String& entryName, bool inUse);
    void removeFromCache (const juce::String& entryName);

    /** Forgets the entry recording that file's path, leaving the disk alone. */
    void forgetCachedFile (const juce::File& file);

    void trimCacheToMaxSize();

    const juce::File& getCacheFolder() const noexcept { return cacheFolder; }
    const juce::File& getCacheRoot() const noexcept { return cacheRoot; }
    int getNumEntries() const noexcept { return (int) paths.size(); }
    bool isInUse (const juce::String& entryName) const { return inUse.count (entryName) > 0; }

private:
    /** Milliseconds since 1970, strictly increasing within this cache so that
        entries added in the same millisecond keep their order. */
    juce::int64 now();

    struct StringHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
    };

    juce::String name;
    juce::File cacheRoot;
    juce::File cacheFolder;
    std::unordered_map<juce::String, juce::String, StringHash> paths;
    std::unordered_map<juce::String, juce::int64, StringHash> lastUsed;
    std::unordered_map<juce::String, bool, StringHash> inUse;
    int maxSize;
    juce::int64 lastTime = 0;
    bool deleteOnDestroy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlFileCache)
};
