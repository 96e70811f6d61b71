#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

/** The cover art embedded in the local sound loaded for audition: a job of
    the artwork pool reads the file's ID3 tag and writes the first attached
    picture into the one picture file ("CoverArt.image").

    Each load has a ticket of its own. The next load (or a clear) ends the
    ticket, and a job of an ended ticket neither writes the picture file,
    nor marks its load done, nor shows its picture: a job still running
    after the pool's short wait can never show the picture of an earlier
    sound. A job that must try again (no path yet, no file, a file not
    readable) waits retryIntervalMs on its ticket between tries, woken at
    once when the ticket ends, and gives up after maxTries. The paths given
    must name complete files (the sound's own file, or the loader's copy
    once it has finished): a readable sound without a picture has none.

    Message thread, except the jobs (artwork pool). */
class AuditionArtwork
{
public:
    AuditionArtwork (juce::ThreadPool& pool, juce::File pictureFile);
    /** Ends the current load and waits for the pool's jobs as a load does. */
    ~AuditionArtwork();

    /** A new load: ends the previous load's job (the pool's jobs are removed,
        waiting at most 100 ms). For a local sound, path is its file (empty
        while the loader has none yet; pathKnown gives it later) and a job
        starts; onPicture runs on the message thread once the picture file
        holds this load's picture, and never after the load has ended. */
    void loadStarted (bool localSound, const juce::String& path, std::function<void()> onPicture);
    /** The loader's file for the current load became known. */
    void pathKnown (const juce::String& path);
    /** Ends the current load's job (the sound was cleared). */
    void end();

    /** The current load's job has finished (picture written, or the sound has
        none). */
    bool isDone() const;
    const juce::File& getPictureFile() const noexcept { return shared->pictureFile; }

    static constexpr int retryIntervalMs = 100;
    /** Tries of one job before it gives up without a picture (about 30 s). */
    static constexpr int maxTries = 300;

private:
    /** One load: its file, whether its job finished, whether it ended. */
    struct Ticket
    {
        juce::String getPath() const;
        void setPath (const juce::String& newPath);
        void end();

        std::atomic<bool> ended { false };
        std::atomic<bool> artworkDone { false };
        juce::WaitableEvent wake { true };

    private:
        mutable std::mutex pathLock;
        juce::String path;
    };

    /** What every job shares, kept alive by the jobs themselves. */
    struct Shared
    {
        explicit Shared (juce::File file) : pictureFile (std::move (file)) {}
        const juce::File pictureFile;
        /** Held while a job replaces the picture file. */
        std::mutex fileLock;
    };

    class Job;

    juce::ThreadPool& pool;
    std::shared_ptr<Shared> shared;
    std::shared_ptr<Ticket> current;

    JUCE_DECLARE_NON_COPYABLE (AuditionArtwork)
};
