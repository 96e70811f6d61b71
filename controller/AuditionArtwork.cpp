/*
 * Finds a local sound's embedded picture on a pool thread and reports it on the message thread.
 * loadStarted ends the old ticket and queues a job with a new one; the job keeps asking its ticket
 * for a path until the file can be read, then writes the picture and posts the callback. The
 * threads meet only in the ticket and in the shared picture file with its lock.
 */
#include "AuditionArtwork.h"

#include <formats/ChunkAwareAudioFormatReader.h>
#include <parsers/ID3Parser.h>
#include <formats/MetadataFormats.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

juce::String AuditionArtwork::Ticket::getPath() const
{
    const std::lock_guard<std::mutex> lock (pathLock);
    return path;
}

void AuditionArtwork::Ticket::setPath (const juce::String& newPath)
{
    {
        const std::lock_guard<std::mutex> lock (pathLock);
        path = newPath;
    }
}

void AuditionArtwork::Ticket::end()
{
    // Set before the signal, so a job woken by it already sees the end. The event is manual-reset,
    // so a signal sent before the job starts waiting is not lost.
    ended = true;
    wake.signal();
}

//==============================================================================
class AuditionArtwork::Job : public juce::ThreadPoolJob
{
public:
    Job (std::shared_ptr<Ticket> t, std::shared_ptr<Shared> s, std::function<void()> picture)
        : juce::ThreadPoolJob ("Audition artwork"), ticket (std::move (t)), shared (std::move (s)), onPicture (std::move (picture))
    {
    }

    JobStatus runJob() override
    {
        if (ticket->ended || ticket->artworkDone || shouldExit())
            return jobHasFinished;

        switch (attempt())
        {
            case Outcome::picture:
            case Outcome::noPicture: return jobHasFinished;
            case Outcome::again: break;
        }

        // Paced: the next try comes after a short wait, or never once the
        // ticket has ended; a job that never finds its file gives up.
        if (++tries >= maxTries)
            return jobHasFinished;
        ticket->wake.wait (retryIntervalMs);
        // Running again hands the thread back to the pool between tries; the count survives
        // because the same job object is run again.
        return ticket->ended ? jobHasFinished : jobNeedsRunningAgain;
    }

private:
    enum class Outcome
    {
        picture,
        noPicture,
        again
    };

    Outcome attempt()
    {
        const auto path = ticket->getPath();
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
            return Outcome::again;

        juce::AudioFormatManager formats;
        chunked::registerBasicFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));
        if (reader == nullptr)
            return Outcome::again;

        // A file with no samples yet is treated as not ready, not as a sound without a picture.
        if (reader->lengthInSamples <= 0)
            return Outcome::again;
        chunked::readWithChunkStorage (*reader, true);

        auto* aware = chunked::asChunkAware (reader.get());
        if (aware != nullptr && ! aware->id3Data.isEmpty())
        {
            const std::lock_guard<std::mutex> lock (shared->fileLock);
            // Checked again under the lock, because end() waits only 100 ms and a slow job can get
            // here after the next load has begun.
            if (ticket->ended)
                return Outcome::noPicture;
            shared->pictureFile.deleteFile();
            if (ID3Parser::readAttachedPicture (aware->id3Data, shared->pictureFile))
            {
                ticket->artworkDone = true;
                // The callback holds the ticket, not the job, which the pool may have deleted by
                // then. Loads also end on the message thread, so the ticket cannot end between
                // this check and show().
                juce::MessageManager::callAsync ([t = ticket, show = onPicture] {
                    if (! t->ended && show != nullptr)
                        show();
                });
                return Outcome::picture;
            }
        }

        // The files given are complete: a readable sound without a picture
        // has none.
        ticket->artworkDone = true;
        return Outcome::noPicture;
    }

    std::shared_ptr<Ticket> ticket;
    std::shared_ptr<Shared> shared;
    std::function<void()> onPicture;
    int tries = 0;
};

//==============================================================================
AuditionArtwork::AuditionArtwork (juce::ThreadPool& p, juce::File pictureFile)
    : pool (p), shared (std::make_shared<Shared> (std::move (pictureFile)))
{
}

AuditionArtwork::~AuditionArtwork()
{
    end();
}

void AuditionArtwork::end()
{
    // The ticket ends first, so a job asleep between tries wakes and can leave within the pool's
    // wait. The call below clears the whole pool, not just the current job.
    if (current != nullptr)
        current->end();
    pool.removeAllJobs (true, 100);
}

void AuditionArtwork::loadStarted (bool localSound, const juce::String& path, std::function<void()> onPicture)
{
    end();
    // A cloud sound gets a ticket too, so isDone() never answers for the previous load.
    current = std::make_shared<Ticket>();
    if (! localSound)
        return;
    current->setPath (path);
    pool.addJob (new Job (current, shared, std::move (onPicture)), true);
}

void AuditionArtwork::pathKnown (const juce::String& path)
{
    // An empty path is ignored and cannot erase one already given.
    if (current != nullptr && path.isNotEmpty())
        current->setPath (path);
}

bool AuditionArtwork::isDone() const
{
    // Stays false when the job gave up after its last try, and for cloud sounds, which start no
    // job.
    return current != nullptr && current->artworkDone.load();
}
