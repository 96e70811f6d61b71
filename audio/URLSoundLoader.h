#pragma once

#include "MarlBroadcaster.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

/** Copies one sound into a file of the preview cache on its own thread:
    a local file through its file address, or an http(s) download. While
    the file grows it tries to open an audio reader on it, to learn the
    sound's length and when playback may start. It reports to one
    DownloadTaskListener (from this thread) and is the task it reports about.

    While the target is written the lock file getLockFile() exists (shared
    by every loader of the process: it goes when the last one's copy ends),
    and so does the target's MarlFileCache::getIncompleteMark, which goes
    once the target is complete or deleted.

    The constructor starts the thread; the destructor asks it to exit,
    cancels a blocking web read and waits for it. */
class URLSoundLoader : public juce::Thread,
                       public MarlBroadcaster,
                       public juce::URL::DownloadTask
{
public:
    URLSoundLoader (const juce::URL& source, const juce::String& targetPath,
                    juce::URL::DownloadTaskListener* listener, const juce::String& extraHeaders,
                    double durationSeconds, double sampleRate);
    ~URLSoundLoader() override;

    void run() override;

    /** Asks the thread to exit and cancels a blocking web read, so that a
        transfer that is given up ends after its current chunk instead of
        whenever the server sends more. Does not wait; any thread. */
    void stop();

    /** The open reader, or a new one on the target file (stored by the
        caller), or null. Loader thread only. */
    juce::AudioFormatReader* getReader();

    /** The completion status (MarlSoundLoaderListener::CompletionStatus). */
    int getStatus() const noexcept { return status.load(); }
    juce::int64 getExpectedLengthInSamples() const noexcept { return expectedLengthInSamples.load(); }
    bool isReaderPending() const noexcept { return readerPending.load(); }
    const juce::String& getTargetPath() const noexcept { return targetPath; }

    /** The file the copy goes to: none until the reply has told its type
        (the extension follows it). Any thread: the loader thread sets it
        under the lock while others may ask (a cancel does). Hides the
        task's unguarded getter. */
    juce::File getTargetLocation() const;

    /** "URLSoundLoader.lock" in the user's application-data folder. */
    static juce::File getLockFile();

    /** True while a transfer (of this or another process) writes under the
        lock file; a lock file left by a process that has ended is not. */
    static bool isDownloadRunning();

    /** The extension given to the target for a reply's content type, "" to keep
        the address's own, or "xml" for a refused reply. */
    static juce::String extensionForContentType (const juce::String& contentType, const juce::String& addressExtension);

    static constexpr int chunkSize = 32768;

    /** A number no other loader of this process carries, so that late
        reports can be told apart from those of a newer loader. */
    const juce::uint32 serial;

private:
    void finishUp();
    void logFailedReply();

    std::atomic<int> status { -1 };
    std::atomic<bool> readerPending { true };
    juce::URL url;
    juce::String targetPath;
    std::unique_ptr<juce::InputStream> inputStream;
    juce::WebInputStream* webStream = nullptr; ///< points into inputStream when it is a web stream
    std::unique_ptr<juce::FileOutputStream> outputStream;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String extraHeaders;
    juce::HeapBlock<char> buffer;
    juce::StringPairArray responseHeaders { true };
    juce::URL::DownloadTaskListener* listener;
    double durationSeconds, sampleRate;
    std::atomic<juce::int64> expectedLengthInSamples { 0 };
    juce::CriticalSection lock;
    juce::CriticalSection streamLock; ///< guards webStream against the destructor's cancel
    juce::AudioFormatManager formatManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (URLSoundLoader)
};
