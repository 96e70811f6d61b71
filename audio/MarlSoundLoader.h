#pragma once

#include "Clip.h"
#include "MarlBroadcaster.h"
#include "MarlFileCache.h"
#include "MarlSoundLoaderListener.h"
#include "URLSoundLoader.h"

#include <atomic>
#include <map>
#include <memory>

/** Turns the selected sound into a local file that can be played at once:
    every sound is played from a copy in the preview cache ("FileCache/Project",
    5 files), taken from the cache when it is there, otherwise copied or
    downloaded by a URLSoundLoader while playback may already start.

    Keeps the current record and the Clip built for the cached file, and
    reports each stage to its MarlSoundLoaderListeners on the message thread.

    Cache entries are named after the whole source address (a hash of it
    followed by its file name made legal), so two sounds with the same file
    name never stand in for each other.

    One copy of a sound at a time: loading the sound whose copy is still
    being made joins that copy. While a replaced copy of it has not yet ended
    (it deletes its partial file when it does), loading that sound waits for
    it to end and then serves the cache entry if the copy completed, or
    copies afresh. A partial file is never served as a cache hit, and a copy
    given up never deletes a file that another load uses.

    Message thread, except progress and finished (URL loader thread), which
    only touch atomics and post. Progress steps are posted at most every
    progressIntervalMs, so a fast local copy does not flood the message
    thread. */
class MarlSoundLoader : public MarlBroadcaster,
                        public MarlSoundLoaderListener,
                        public juce::URL::DownloadTaskListener
{
public:
    MarlSoundLoader();
    ~MarlSoundLoader() override;

    void loadFile (MarlSound sound, bool skipAutoplay);
    void clearLoadedFile();
    void reloadCurrentFile();
    void updateClip (const juce::String& filePath);

    juce::String getLoadedUUID() const;
    juce::String getCurrentSoundUUID();
    juce::int64 incrementPopularity();

    void progress (juce::URL::DownloadTask* task, juce::int64 downloaded, juce::int64 total) override;
    void finished (juce::URL::DownloadTask* task, bool success) override;

    /** The cache entry name for a source address. */
    static juce::String entryNameFor (const juce::URL& source);

    /** The source address of a record: its preview address for a cloud
        sound, otherwise the file address of its "filePath". */
    static juce::URL sourceFor (const MarlSound& sound);

    Clip* getClip() const noexcept { return clip.get(); }
    const juce::String& getCurrentPath() const noexcept { return currentPath; }
    MarlSound& getCurrentSound() noexcept { return currentSound; }

    /** The local file the current sound is copied from; no file for a cloud
        sound or when nothing is loaded. It is complete from the start of the
        load, so a waveform can be read from it while the copy is made. */
    const juce::File& getSourceFile() const noexcept { return sourceFile; }
    bool getHasSound() const noexcept { return hasSound; }
    bool getSkipAutoplay() const noexcept { return skipAutoplay; }
    juce::int64 getExpectedLengthInSamples() const noexcept { return expectedLengthInSamples.load(); }
    MarlFileCache& getPreviewCache() noexcept { return previewCache; }
    const juce::ValueTree& getState() const noexcept { return state; }

    /** The application's mono switch, copied into every new clip. */
    bool monoSwitch = false;

    double loadedEnoughFraction = 0.02;

    /** Progress steps are posted at most this often (the last chunk's and the
        loaded-enough chunk's always). */
    static constexpr double progressIntervalMs = 10.0;

private:
    struct Alive;
    void postStep (URLSoundLoader* from, std::function<void (MarlSoundLoader&)> step);
    bool isCurrent (URLSoundLoader* loader, juce::uint32 serial) const;
    void loadedEnoughStep();
    void finishStep (bool success);
    void joinCopy (std::shared_ptr<URLSoundLoader> loader);
    void startLoad (const juce::String& entry);
    void serveFromCache (const juce::String& entry);
    void startTransfer (const juce::String& entry);
    bool isBeingCopied (const juce::String& entry) const;
    void copyEnded (juce::uint32 serial, const juce::File& target, bool complete);

    juce::ThreadPool waitPool;
    std::shared_ptr<URLSoundLoader> currentLoader;
    std::unique_ptr<Clip> clip;
    juce::ValueTree state { "MarlProject" };
    MarlSound currentSound;
    juce::String currentPath;
    juce::File sourceFile;
    bool hasSound = false;
    bool skipAutoplay = false;
    MarlFileCache previewCache { "Project", 5, "FileCache", true };
    std::atomic<bool> loadedEnoughSent { false };
    std::atomic<double> lastProgressPosted { 0.0 }; ///< millisecond counter of the last progress step posted
    juce::CriticalSection clipLock;
    std::atomic<juce::int64> expectedLengthInSamples { 0 };
    std::atomic<bool> readerPending { true };
    std::shared_ptr<std::atomic<MarlSoundLoader*>> self;

    /** The cache entry of every URL loader whose copy may still write or
        delete its file, by serial: the current one until its finish step,
        a replaced one until its thread has ended. */
    std::map<juce::uint32, juce::String> copiesRunning;

    /** The current sound's entry while its load waits for an earlier copy
        of the same sound to end; empty otherwise. */
    juce::String waitingEntry;

    /** The current copy's start and loaded-enough steps have run (a load
        that joins the copy tells them again). Message thread. */
    bool startStepDone = false, loadedEnoughStepDone = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlSoundLoader)
};
