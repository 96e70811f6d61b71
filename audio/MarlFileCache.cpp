/*
 * Keeps a folder of files within a limit on their number, using three maps keyed by entry name:
 * path, time of use and in-use mark. The constructor rebuilds the first two from the folder,
 * dropping files that an earlier run left unfinished. Adding an entry triggers a trim, which
 * deletes the oldest unmarked entries until the count fits. Entries found at start are named after
 * their files, so an entry is found again in a later run only if it was added under its file's
 * name.
 */
#include "MarlFileCache.h"

#include "MarlLogger.h"
#include "ResourceUtilities.h"

static const char* const incompleteFolderName = ".incomplete";

MarlFileCache::MarlFileCache (const juce::String& cacheName, int maxEntries, const juce::String& rootFolderName, bool shouldDeleteOnDestroy)
    : name (cacheName),
      maxSize (maxEntries),
      deleteOnDestroy (shouldDeleteOnDestroy)
{
    cacheRoot = getMainCacheDirectory (rootFolderName);
    cacheFolder = cacheRoot.getChildFile (name);

    if (! cacheFolder.exists())
    {
        cacheFolder.createDirectory();
        return;
    }

    paths.clear();
    lastUsed.clear();
    inUse.clear();
    for (const auto& file : cacheFolder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        if (file.getFileName() == ".DS_Store")
            continue;
        // The scan lists files only and does not descend, so the folder of marks is never taken
        // for an entry. That folder is deleted after the loop because each file's mark is looked
        // up in it here.
        if (getIncompleteMark (file).existsAsFile())
        {
            MarlLogger::getInstance().logWarning ("MarlFileCache:", "Deleting a file left incomplete: " + file.getFullPathName());
            file.deleteFile();
            continue;
        }
        paths[file.getFileName()] = file.getFullPathName();
        lastUsed[file.getFileName()] = now();
    }
    cacheFolder.getChildFile (incompleteFolderName).deleteRecursively();
    trimCacheToMaxSize();
}

MarlFileCache::~MarlFileCache()
{
    if (deleteOnDestroy)
        cacheRoot.deleteRecursively();
    paths.clear();
    lastUsed.clear();
    inUse.clear();
}

juce::int64 MarlFileCache::now()
{
    const auto t = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = (juce::int64) std::chrono::duration_cast<std::chrono::milliseconds> (t).count();
    // Holds when the clock stands still or is set back: with lastTime at 1000, a reading of 1000
    // or of 900 both give 1001.
    lastTime = juce::jmax (ms, lastTime + 1);
    return lastTime;
}

juce::File MarlFileCache::getMainCacheDirectory (const juce::String& folderName)
{
    static const juce::String processFolder = "." + juce::Uuid().toString();
    auto folder = ResourceUtilities::getApplicationSupportDirectory().getChildFile (folderName.isEmpty() ? processFolder : folderName);
    if (! folder.exists())
        folder.createDirectory();
    return folder;
}

juce::File MarlFileCache::getIncompleteMark (const juce::File& file)
{
    return file.getParentDirectory().getChildFile (incompleteFolderName).getChildFile (file.getFileName());
}

juce::File MarlFileCache::addFileToCache (const juce::String& entryName, const juce::String& fileName)
{
    const auto file = cacheFolder.getChildFile (fileName);
    paths[entryName] = file.getFullPathName();
    lastUsed[entryName] = now();
    // The new entry counts towards the limit and carries the latest time, so the trim reaches it
    // only when all older entries are in use.
    trimCacheToMaxSize();
    return file;
}

bool MarlFileCache::contains (const juce::String& entryName)
{
    return getCachedPath (entryName).isNotEmpty();
}

juce::String MarlFileCache::getCachedPath (const juce::String& entryName)
{
    const auto it = paths.find (entryName);
    if (it == paths.end())
        return {};

    if (juce::File (it->second).existsAsFile())
        return it->second;

    // Clears the entry from all three maps, so its in-use mark goes as well; the iterator is
    // invalid from here on.
    removeFromCache (entryName);
    return {};
}

// Marks are not counted: one call with false undoes any number of calls with true. A name without
// a recorded path can be marked too.
void MarlFileCache::markFileInUse (const juce::String& entryName, bool shouldBeInUse)
{
    if (entryName.isEmpty())
        return;

    if (shouldBeInUse)
    {
        inUse[entryName] = true;
        MarlLogger::getInstance().logVerbose ("MarlFileCache::markFileInUse:", "Marked file as IN USE: " + entryName);
    }
    else
    {
        inUse.erase (entryName);
        MarlLogger::getInstance().logVerbose ("MarlFileCache::markFileInUse:", "Marked file as NOT in use: " + entryName);
    }
}

void MarlFileCache::removeFromCache (const juce::String& entryName)
{
    if (entryName.isEmpty())
        return;

    const auto it = paths.find (entryName);
    const juce::String path = it != paths.end() ? it->second : juce::String();
    // Only an absolute path is made into a File, since JUCE asserts on relative ones; anything
    // else gives the empty File and ends in the log.
    const juce::File file (path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());

    if (file != juce::File() && file.exists())
        file.deleteFile();
    else
        MarlLogger::getInstance().logError ("MarlFileCache::removeFromCache:", "File not present? " + path);

    paths.erase (entryName);
    lastUsed.erase (entryName);
    inUse.erase (entryName);
}

void MarlFileCache::forgetCachedFile (const juce::File& file)
{
    for (auto it = paths.begin(); it != paths.end(); ++it)
    {
        if (it->second == file.getFullPathName())
        {
            // The key is copied because erasing the entry destroys it, and the function returns at
            // once as the loop's iterator is no longer valid.
            const auto entry = it->first;
            paths.erase (entry);
            lastUsed.erase (entry);
            return;
        }
    }
}

void MarlFileCache::trimCacheToMaxSize()
{
    // One entry goes per round. With a limit of 2 and entries timed 10, 11 and 12, the one timed
    // 10 is deleted, or the one timed 11 if the first is in use.
    while ((int) paths.size() > maxSize)
    {
        const juce::String* oldest = nullptr;
        juce::int64 oldestTime = 0;
        for (const auto& [entry, time] : lastUsed)
        {
            if (inUse.count (entry) > 0)
            {
                MarlLogger::getInstance().logVerbose ("MarlFileCache::trimCacheToMaxSize:", "Skipping in-use file: " + entry);
                continue;
            }
            if (oldest == nullptr || time < oldestTime)
            {
                oldest = &entry;
                oldestTime = time;
            }
        }

        // With everything in use the cache stays above its limit until a later trim.
        if (oldest == nullptr)
        {
            MarlLogger::getInstance().logWarning ("MarlFileCache::trimCacheToMaxSize:",
                                                  "Cache exceeds max size but all files are in use. Current size: "
                                                      + juce::String ((int) paths.size()));
            return;
        }

        const auto before = paths.size();
        // oldest points at a key inside lastUsed, which removeFromCache erases while it still
        // needs the name, so a copy is passed.
        removeFromCache (juce::String (*oldest));
        // Without this check a round that removes no path would repeat for ever.
        if (paths.size() >= before)
        {
            MarlLogger::getInstance().logError ("MarlFileCache::trimCacheToMaxSize:",
                                                "Failed to trim cache to max size, could not delete oldest file.");
            return;
        }
    }
}
