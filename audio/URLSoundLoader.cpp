/*
 * Runs one transfer on its own thread: it opens the source, picks the target's extension from the
 * reply, copies chunk by chunk while probing the growing file with an audio reader, then settles a
 * status and reports it. status starts at -1, the first outcome set stands, and a target that is
 * not completed is deleted. stop() and the destructor work from other threads, so webStream
 * changes under streamLock, and targetLocation is set and handed out under lock. An exit request
 * ends the run without a finished report.
 */
#include "URLSoundLoader.h"

#include "AudioConstants.h"
#include "BoundedJson.h"
#include "HOLTResponse.h"
#include "MarlFileCache.h"
#include "MarlLogger.h"
#include "MarlSoundLoaderListener.h"
#include "ResourceUtilities.h"
#include "ScopedLockFile.h"

namespace ct = UrlSoundLoaderConstants::ContentType;

static juce::uint32 nextSerial()
{
    static std::atomic<juce::uint32> counter { 0 };
    return ++counter;
}

URLSoundLoader::URLSoundLoader (const juce::URL& source, const juce::String& target,
                                juce::URL::DownloadTaskListener* l, const juce::String& headers,
                                double duration, double rate)
    : juce::Thread ("URLSoundLoader"),
      serial (nextSerial()),
      url (source),
      targetPath (target),
      extraHeaders (headers),
      listener (l),
      durationSeconds (duration),
      sampleRate (rate)
{
    buffer.calloc (chunkSize);
    contentLength = -1;
    downloaded = 0;
    httpCode = -1;
    targetLocation = juce::File();
    formatManager.registerBasicFormats();
    // Last in the constructor: run() may begin at once and uses the members set above.
    startThread (juce::Thread::Priority::highest);
}

URLSoundLoader::~URLSoundLoader()
{
    stop();

    // The members below belong to the thread until it has ended: after the
    // 500 ms grace it is waited for without limit rather than left running.
    if (! waitForThreadToExit (500))
        waitForThreadToExit (-1);

    reader.reset();
    outputStream.reset();
    const juce::ScopedLock sl (streamLock);
    webStream = nullptr;
    inputStream.reset();
}

void URLSoundLoader::stop()
{
    // The flag goes up before the cancel. If run() has not yet published webStream there is
    // nothing to cancel, but run() tests the flag after publishing and skips the connect; if it
    // has, the cancel breaks off the blocking call.
    signalThreadShouldExit();
    const juce::ScopedLock sl (streamLock);
    if (webStream != nullptr)
        webStream->cancel();
}

juce::File URLSoundLoader::getTargetLocation() const
{
    const juce::ScopedLock sl (lock);
    return targetLocation;
}

juce::File URLSoundLoader::getLockFile()
{
    return ResourceUtilities::getApplicationSupportDirectory().getChildFile ("URLSoundLoader.lock");
}

bool URLSoundLoader::isDownloadRunning()
{
    return ScopedLockFile::isHeld (getLockFile());
}

juce::String URLSoundLoader::extensionForContentType (const juce::String& type, const juce::String& addressExtension)
{
    if (type == ct::Wav || type == ct::Wave || type == ct::xWav || type == ct::xPnWav)
        return ".wav";
    if (type == ct::Flac || type == ct::xFlac)
        return ".flac";
    if (type == ct::Aiff)
        return ".aiff";
    if (type == ct::Mp3)
        return ".mp3";
    if (type == ct::Ogg || type == ct::Vorbis)
        return ".ogg";
    if (type == ct::xml)
        return "xml";
    return addressExtension;
}

juce::AudioFormatReader* URLSoundLoader::getReader()
{
    // run() stores the result with reader.reset(), so it calls this only while reader is null:
    // resetting to the pointer already owned would delete the live reader.
    if (reader != nullptr)
        return reader.get();
    if (outputStream != nullptr)
        return formatManager.createReaderFor (targetLocation);

    MarlLogger::getInstance().logError ("URLSoundLoader::getReader", "Failed to get reader for output stream...");
    return nullptr;
}

void URLSoundLoader::logFailedReply()
{
    // The web API's reply record judges and logs the error reply (its
    // outcome is not needed here: the load has failed either way).
    const auto text = inputStream->readEntireStreamAsString();
    HOLT::APIClient::HOLTResponse record (BoundedJson::parse (text), false, httpCode, HOLT::APIClient::addressWithoutKey (url));
    juce::ignoreUnused (record);
}

void URLSoundLoader::run()
{
    {
        const juce::ScopedLock sl (lock);
        buffer.calloc (chunkSize);
        contentLength = -1;
        readerPending = true;
        reader.reset();
        outputStream.reset();
        downloaded = 0;
        expectedLengthInSamples = 0;
        status = -1;
    }

    if (threadShouldExit())
        return;

    const bool isWeb = ! url.isLocalFile();
    if (isWeb)
    {
        auto stream = std::make_unique<juce::WebInputStream> (url, false);
        if (extraHeaders.isNotEmpty())
            stream->withExtraHeaders (extraHeaders);
        stream->withNumRedirectsToFollow (5);
        {
            // Published before connect() so that stop() can break off a connection that hangs. The
            // connect itself runs without streamLock, as stop() would otherwise block on it.
            const juce::ScopedLock sl (streamLock);
            webStream = stream.get();
        }
        const bool connected = ! threadShouldExit() && stream->connect (nullptr) && ! stream->isError();
        const juce::ScopedLock sl (streamLock);
        // Moving the owner leaves the stream at the same address, so webStream stays valid. On
        // failure it is nulled before the local stream is destroyed at the end of this block.
        if (connected)
            inputStream = std::move (stream);
        else
            webStream = nullptr;
    }
    else
    {
        auto stream = std::make_unique<juce::FileInputStream> (url.getLocalFile());
        if (stream->openedOk())
            inputStream = std::move (stream);
    }

    if (inputStream == nullptr)
    {
        status = MarlSoundLoaderListener::couldNotOpen;
        finishUp();
        return;
    }

    if (listener != nullptr)
        listener->progress (this, 0, -1);
    contentLength = inputStream->getTotalLength();
    if (threadShouldExit())
        return;

    // For "a/kick.v2.wav?x=1" the name is "kick.v2.wav" and the extension ".wav", dot included. A
    // name without a dot becomes the extension as a whole and is given its dot further down.
    const auto address = url.toString (false).upToFirstOccurrenceOf ("?", false, false);
    const auto name = address.fromLastOccurrenceOf ("/", false, false);
    const auto extension = name.containsChar ('.') ? name.fromLastOccurrenceOf (".", true, false) : name;

    juce::String contentType = ct::Network;
    if (webStream != nullptr)
    {
        httpCode = webStream->getStatusCode();
        responseHeaders = webStream->getResponseHeaders();
        // Headers of every reply along a redirect chain are joined with ","; the
        // last one belongs to the final reply.
        contentType = responseHeaders.containsKey ("Content-Type")
                          ? responseHeaders["Content-Type"].fromLastOccurrenceOf (",", false, false).trim()
                          : ct::Unknown;
    }

    if (contentType == ct::Unknown)
        contentType = extension == ".mp3" ? ct::Mp3 : ct::Default;

    auto targetExtension = extensionForContentType (contentType, extension);
    // The dotless "xml" marks a refused reply, not an extension. It is turned away before this run
    // touches the lock file, the mark or the target, so there is nothing to clean up.
    if (targetExtension == "xml")
    {
        MarlLogger::getInstance().logWarning ("URLSoundLoader", " invalid content type! response: " + inputStream->readEntireStreamAsString());
        status = MarlSoundLoaderListener::couldNotOpen;
        finishUp();
        return;
    }
    if (targetExtension.isNotEmpty() && ! targetExtension.startsWithChar ('.'))
        targetExtension = "." + targetExtension;

    if (targetPath.isNotEmpty())
    {
        const juce::File asked (targetPath);
        const auto chosen = asked.getSiblingFile (asked.getFileNameWithoutExtension() + targetExtension);
        const juce::ScopedLock sl (lock);
        targetLocation = chosen;
    }

    {
        // The hold ends with this block, after the target is whole or deleted and before
        // finishUp() reports, so a listener hearing the end no longer finds this loader's hold. A
        // failed create() does not stop the transfer.
        ScopedLockFile lockFile (getLockFile());
        lockFile.create();

        // Marked incomplete before the first byte and until the file is whole
        // or gone: a file a crash leaves half-written is not taken for a
        // complete copy at the next start.
        const auto incompleteMark = targetLocation != juce::File() ? MarlFileCache::getIncompleteMark (targetLocation) : juce::File();
        if (incompleteMark != juce::File()
            && ! (incompleteMark.getParentDirectory().createDirectory().wasOk() && (incompleteMark.existsAsFile() || incompleteMark.create().wasOk())))
            MarlLogger::getInstance().logWarning ("URLSoundLoader", "Could not mark as incomplete: " + targetLocation.getFullPathName());

        // Unbuffered: each chunk reaches the file at once, where the reader
        // opened on the growing file sees it. (A flush per chunk would also
        // sync the file to disk, milliseconds a chunk, and hold back playback.)
        outputStream = std::make_unique<juce::FileOutputStream> (targetLocation, 0);
        if (outputStream->openedOk())
        {
            // An existing file is opened with the position at its end; without these two calls a
            // new copy would be appended to the old one.
            outputStream->setPosition (0);
            outputStream->truncate();
        }

        // A local file leaves httpCode at -1, so the range is tested for web streams only. The
        // error body is read for logging, and the still empty target is deleted below.
        if (webStream != nullptr && (httpCode < 200 || httpCode > 299))
        {
            logFailedReply();
            status = MarlSoundLoaderListener::failed;
        }
        else
        {
            bool broken = false;
            bool readFailed = false;
            // Used for progress only: 16-bit stereo with 44100 samples gives 16 / 8 * 2 * 44100 =
            // 176400 bytes, without the header.
            juce::int64 estimatedTotal = -1;

            for (;;)
            {
                if (inputStream->isExhausted() || broken || threadShouldExit())
                    break;

                // A known length caps the last read: with full reads, 70000 bytes come as 32768,
                // 32768 and 4464.
                int toRead = chunkSize;
                if (contentLength > 0)
                    toRead = (int) juce::jmin ((juce::int64) chunkSize, contentLength - downloaded);
                if (toRead <= 0)
                    break;

                const int got = inputStream->read (buffer.get(), toRead);
                if (webStream != nullptr)
                    broken = webStream->isError();
                else if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (inputStream.get()))
                    broken = fileStream->failedToOpen() || fileStream->getStatus().failed();

                if (got < 0)
                    readFailed = true;
                // A chunk that came with an error is dropped unwritten. Zero bytes are no error:
                // the loop goes round and lets isExhausted() decide.
                if (got < 0 || threadShouldExit() || broken)
                    break;

                // Written before the reader is tried, since the reader sees only what is in the
                // file. The failure set here survives, because the final judgement needs status
                // still at -1.
                if (got > 0 && (! outputStream->openedOk() || ! outputStream->write (buffer.get(), (size_t) got)))
                {
                    status = MarlSoundLoaderListener::failed;
                    break;
                }

                if (contentLength <= 0)
                    contentLength = inputStream->getTotalLength();

                // Once both lengths are known, only a missing reader is left to open. Until then
                // each chunk tries to learn the expected length, and the first value found is kept
                // for the rest of the run.
                if (contentLength > 0 && expectedLengthInSamples > 0)
                {
                    if (readerPending && reader == nullptr)
                        reader.reset (getReader());
                }
                else
                {
                    if (reader == nullptr)
                        reader.reset (getReader());

                    const bool usable = reader != nullptr && reader->bitsPerSample > 0 && reader->lengthInSamples > 0 && reader->numChannels > 0;
                    if (! usable)
                    {
                        if (contentLength > 0 && expectedLengthInSamples == 0 && durationSeconds > 0 && sampleRate > 0)
                            expectedLengthInSamples = (juce::int64) (durationSeconds * sampleRate);
                    }
                    else
                    {
                        // Without an announced length the data size of a WAV file
                        // gives the progress an estimate; it never ends the transfer.
                        if (extension == ".wav" && contentLength <= 0)
                            estimatedTotal = (juce::int64) reader->bitsPerSample / 8 * reader->numChannels * reader->lengthInSamples;
                        if (expectedLengthInSamples == 0)
                        {
                            // The caller's duration goes with the file's own rate, so 2.5 s at
                            // 48000 Hz gives 120000 samples. Without a duration the reader's
                            // length is taken.
                            if (durationSeconds > 0 && reader->sampleRate > 0)
                                expectedLengthInSamples = (juce::int64) (durationSeconds * reader->sampleRate);
                            else if (durationSeconds <= 0 && reader->lengthInSamples >= 1)
                                expectedLengthInSamples = reader->lengthInSamples;
                        }
                    }
                }

                readerPending = reader == nullptr;
                downloaded += got;

                if (listener != nullptr)
                {
                    // With the length unknown, the total stays at least one above the bytes so
                    // far, so progress cannot look complete early: 32768 bytes without an estimate
                    // are reported out of 32769.
                    const auto total = contentLength > 0 ? contentLength : juce::jmax (estimatedTotal, downloaded + 1);
                    listener->progress (this, downloaded, total);
                }

                if (contentLength > 0 && downloaded >= contentLength)
                    break;
            }

            // An exit request leaves status at -1, which counts as not completed below, so the
            // file is deleted even if every byte has arrived.
            if (! threadShouldExit() && status.load() == -1)
            {
                if (broken || readFailed)
                    status = MarlSoundLoaderListener::failed;
                else if (contentLength > 0)
                    status = downloaded == contentLength  ? MarlSoundLoaderListener::completed
                             : downloaded > contentLength ? MarlSoundLoaderListener::failed
                                                          : MarlSoundLoaderListener::incomplete;
                else
                    status = MarlSoundLoaderListener::completed; // the stream ended: everything has arrived

                if (status.load() == MarlSoundLoaderListener::completed && contentLength <= 0)
                {
                    contentLength = downloaded;
                    if (listener != nullptr)
                        listener->progress (this, downloaded, downloaded);
                }
            }
        }

        outputStream->flush();
        if (status.load() != MarlSoundLoaderListener::completed)
        {
            reader.reset();
            outputStream.reset();
            targetLocation.deleteFile();
        }
        if (incompleteMark != juce::File())
            incompleteMark.deleteFile();
    }

    finishUp();
}

// finished and error are set before the report so that the listener can read them. The streams are
// used again after it, so the listener must not delete the loader from inside the callback.
void URLSoundLoader::finishUp()
{
    finished = true;
    error = status.load() != MarlSoundLoaderListener::completed;
    if (! threadShouldExit() && listener != nullptr)
        listener->finished (this, status.load() == MarlSoundLoaderListener::completed);

    outputStream.reset();
    // webStream is nulled before its stream is freed, so a concurrent stop() finds either a live
    // stream or null.
    const juce::ScopedLock sl (streamLock);
    webStream = nullptr;
    inputStream.reset();
}
