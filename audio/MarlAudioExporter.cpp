/*
 * Renders a sound, or the selected part of its clip, into an audio file on a background thread.
 * exportToFile checks the target, fills the members and starts the thread; render then reads those
 * members without a lock, which holds because a second export is refused while the thread runs.
 * The render builds its own playback chain, works out the range with its handles, pulls blocks
 * through the transport into a writer, closes the file and then adds the metadata. Progress and
 * failures travel to the message thread through a shared box holding the exporter's address, which
 * the destructor empties.
 */
#include "MarlAudioExporter.h"

#include "CheckedFileOutputStream.h"

#include "DatabaseFieldNames.h"
#include "ExportConstants.h"
#include "MarlAudio.h"
#include "MarlLogger.h"
#include "Options.h"
#include "parsers/iXMLCreator.h"
#include "writeback/MetadataWriteBack.h"

#include <cmath>

namespace
{
const juce::String runSource { "MarlAudioExporter::run:" };
}

// The shared box in self is what posted messages hold instead of the exporter, so a message can
// outlive the exporter and still find out that it is gone.
MarlAudioExporter::MarlAudioExporter()
    : juce::Thread ("Export Thread"),
      clip (MarlSound()),
      self (std::make_shared<std::atomic<MarlAudioExporter*>> (this))
{
}

MarlAudioExporter::~MarlAudioExporter()
{
    // Emptied before the thread is stopped: messages already queued, and those the render posts
    // while it winds down, then find null and do nothing. stopThread asks the thread to exit and
    // waits up to two seconds; the render looks for that request once per block.
    self->store (nullptr);
    stopThread (2000);
}

juce::String MarlAudioExporter::extensionForFormat (int formatId)
{
    // createWriter switches on the same ids, so a new format needs a case in both places.
    switch (formatId)
    {
        case 1: return ".wav";
        case 2: return ".aiff";
        case 3: return ".flac";
        default: return ".unknown";
    }
}

juce::Result MarlAudioExporter::exportToFile (MarlSound newSound, juce::File newOutputFile, ExportSettings newSettings, Clip newClip,
                                              bool shouldDeleteSource)
{
    // The running check and the assignments below belong together on one thread: a render in
    // progress reads these members, so none may change before the check has passed.
    JUCE_ASSERT_MESSAGE_THREAD
    if (isThreadRunning())
        return juce::Result::fail ("an export is already running.");

    const auto parent = newOutputFile.getParentDirectory();
    if (parent.getFullPathName().isEmpty() || ! parent.exists())
    {
        // Creates missing folders further up as well, and its own error text goes back to the
        // caller when it fails.
        const auto created = parent.createDirectory();
        if (created.failed())
            return created;
    }

    if (! newOutputFile.hasWriteAccess())
        return juce::Result::fail ("parent directory is read-only.");

    sound = newSound;
    outputFile = newOutputFile;
    settings = newSettings;
    clip = newClip; // a deep copy: later edits of the user's clip do not reach the render
    clip.state.setProperty (ids::clip::ready, true, nullptr);
    deleteSourceWhenDone = shouldDeleteSource;
    // Started last, so the render sees every member already set.
    startThread();
    return juce::Result::ok();
}

void MarlAudioExporter::post (float value)
{
    // The box is captured by value, which keeps it alive until the message has run. Destruction
    // also happens on the message thread, so an exporter that is found here cannot disappear in
    // the middle of the call.
    juce::MessageManager::callAsync ([alive = self, value] {
        if (auto* exporter = alive->load())
            exporter->forEachMarlListener<MarlAudioExportListener> ([exporter, value] (auto& l) { l.exportProgress (exporter, value); });
    });
}

void MarlAudioExporter::postFailure (const juce::String& reason)
{
    juce::MessageManager::callAsync ([alive = self, reason] {
        if (auto* exporter = alive->load())
            exporter->forEachMarlListener<MarlAudioExportListener> ([exporter, &reason] (auto& l) { l.exportFailed (exporter, reason); });
    });
}

// Ends a render that went wrong: removes the partial file, logs, then tells the listeners. The
// caller closes its stream or writer first, because some platforms refuse to delete a file that is
// still open.
void MarlAudioExporter::fail (const juce::String& reason)
{
    if (outputFile.existsAsFile())
        outputFile.deleteFile();
    MarlLogger::getInstance().logError (runSource, "Export failed: " + reason + " output: " + outputFile.getFullPathName());
    postFailure (reason);
}

// Ownership of the stream moves only on success: stream is then null and the writer closes the
// file. On a null return the stream is still the caller's to close. A bit depth the format does
// not offer is one way to get null, which is why the caller's failure text names format, bits and
// channels. No metadata is passed here; writeMetadata adds it to the closed file.
std::unique_ptr<juce::AudioFormatWriter> MarlAudioExporter::createWriter (std::unique_ptr<CheckedFileOutputStream>& stream, int numChannels)
{
    const auto rate = (double) settings.sampleRate;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    // The writer follows the format id that also chose the extension, so the
    // file's name and its contents always agree.
    switch (settings.formatId)
    {
        case 3:
            writer.reset (juce::FlacAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) numChannels, settings.bitDepth, {}, 0));
            break;
        case 2:
            writer.reset (juce::AiffAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) numChannels, settings.bitDepth, {}, 0));
            break;
        case 1:
        {
            MarlLogger::getInstance().logVerbose (runSource, "Exporting Wav File: " + outputFile.getFullPathName());
            MarlLogger::getInstance().logVerbose (runSource, "Sample Rate to use: " + juce::String (rate, 6) + "Num channels: "
                                                                 + juce::String (numChannels) + "Bit depth: " + juce::String (settings.bitDepth));
            // The WAV writer takes a speaker layout rather than a bare count, for example stereo
            // for 2. A count of 0 leaves the writer null and ends as a failed export.
            if (numChannels > 0)
                writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), rate, juce::AudioChannelSet::canonicalChannelSet (numChannels),
                                                                      settings.bitDepth, {}, 0));
            break;
        }
        default:
            break;
    }

    if (writer != nullptr)
        stream.release(); // the writer owns the stream now
    else
        MarlLogger::getInstance().logVerbose ("MarlAudioExporter::createWriterFor:",
                                              "Encountered fatal error: Could not create writer for format id: " + juce::String (settings.formatId));
    return writer;
}

void MarlAudioExporter::run()
{
    render();
}

// Works through the export in a fixed order: settle the output path, load the source, check it,
// open the stream and writer, set up the chain, write the blocks, close, add metadata, report.
// Anything that can be refused without touching the disk is checked before the stream opens.
void MarlAudioExporter::render()
{
    progress = 0.0f;

    // "take" with format 1 becomes "take.wav", and "take.aif" with format 2 becomes
    // "take.aif.aiff". The member itself is changed, so the controller reads back the path that
    // was really written.
    const auto extension = extensionForFormat (settings.formatId);
    if (! outputFile.getFullPathName().endsWith (extension))
        outputFile = juce::File (outputFile.getFullPathName() + extension);

    if (outputFile.exists() && ! outputFile.deleteFile())
    {
        postFailure ("the existing output file could not be replaced.");
        return;
    }

    MarlLogger::getInstance().logVerbose (runSource, "outputFile: " + outputFile.getFullPathName()
                                                         + " inputFile: " + sound.getProperty (metadata::filePath).toString());

    auto model = std::make_unique<MarlAudio>();
    // A length of 0 means the file is not growing. The result is not looked at here; a failed load
    // shows below as missing sources or a sample rate of 0.
    model->loadFilesIntoAudioSources (MarlSound (sound), 0);
    const auto enables = clip.getChannelEnableds();
    model->setChannelEnableds (enables);

    double start = 0.0, end = 0.0;
    const double duration = (double) clip.sound.getProperty (metadata::durationSeconds);
    // Without a valid selection the range is the whole sound, from 0 to its duration.
    if ((double) clip.state.getProperty (ids::clip::selectionValid) != 0.0)
    {
        start = clip.state.getProperty (ids::clip::selectionStart);
        end = clip.state.getProperty (ids::clip::selectionEnd);
    }
    else
    {
        end = duration;
    }

    sourceSampleRate = model->sampleRate;
    if (settings.sampleRate == 0)
    {
        fail ("no sample rate was given.");
        return;
    }

    // Checked before anything is written: a render without a source would
    // leave an empty file and divide by a rate of 0.
    if (model->readerSource == nullptr || model->loopingSource == nullptr || sourceSampleRate <= 0)
    {
        MarlLogger::getInstance().logError (runSource, "Invalid or missing audio source...");
        fail ("the sound's file is missing or cannot be read.");
        return;
    }

    const bool mono = Options::exportInMonoEnabled (settings.location);
    int numChannels = 0;
    // Flags of true, false, true give a two-channel file. An empty list, or one with nothing
    // enabled, falls back to all channels of the source, while a mono export has one channel
    // whatever the flags say.
    const int enabledCount = (int) std::count (enables.begin(), enables.end(), true);
    if (mono)
        numChannels = 1;
    else if (enabledCount > 0)
        numChannels = enabledCount;
    else
        numChannels = model->getNumChannels();

    auto stream = std::make_unique<CheckedFileOutputStream> (outputFile, (size_t) outputBufferBytes);
    // Kept apart from the stream because the writer takes the stream over and destroys it; the
    // outcome is still read after that to catch errors of the final flush.
    const auto written = stream->getOutcome();
    if (! stream->openedOk())
    {
        // Closed before fail() tries to delete the file.
        stream.reset();
        fail ("the output file cannot be written.");
        return;
    }

    auto writer = createWriter (stream, numChannels);
    if (writer == nullptr)
    {
        stream.reset();
        fail ("no writer for format " + juce::String (settings.formatId) + " at " + juce::String (settings.bitDepth) + " bits, "
              + juce::String (numChannels) + " channels.");
        return;
    }

    MarlLogger::getInstance().logVerbose (runSource, "Calculating Handles...");
    const double semitones = clip.state.getProperty (ids::clip::baseTransposition);
    // The base is the twelfth root of two, so 12 semitones give about 2 and -12 about 0.5. It is
    // the number of source seconds used up per second of output.
    const double ratio = std::pow (1.0594630944, semitones);
    const double speed = ratio * 100.0 * 0.01;

    if (Options::wholeFileEnabled (settings.location))
    {
        // The handles take in everything outside the selection. For 2 s to 6 s of a 10 s sound
        // they are 2 s and 4 s long, which widens the range to 0 s to 10 s.
        settings.handleInSamples = (juce::int64) (start * sourceSampleRate);
        settings.handleOutSamples = (juce::int64) ((duration - end) * sourceSampleRate);
    }
    else
    {
        const bool noHandles = settings.location == ExportLocations::DragNDrop || settings.location == ExportLocations::Folder;
        // Scaled by speed so that a handle keeps its length in the exported file: 1 s at 12
        // semitones up needs about 2 s of source.
        const double handleSeconds = noHandles ? 0.0 : Options::handleSize (settings.location) * speed;
        // A handle stops at the edge of the file. With 3 s handles at speed 1 and 48000 Hz, a
        // selection of 2 s to 6 s in a 10 s sound gets min(144000, 96000) = 96000 samples before
        // it and min(144000, 192000) = 144000 after it.
        settings.handleInSamples = (juce::int64) juce::jmin (sourceSampleRate * handleSeconds, start * sourceSampleRate);
        settings.handleOutSamples = (juce::int64) juce::jmin (handleSeconds * sourceSampleRate, (duration - end) * sourceSampleRate);
    }
    // Worked back from the truncated sample counts, so the rendered range matches the handles left
    // in settings. The example above gives 0 s to 9 s, which at 48000 Hz output is 432000 samples,
    // or 216000 at speed 2.
    const double widenedStart = start - (double) settings.handleInSamples / sourceSampleRate;
    const double widenedEnd = end + (double) settings.handleOutSamples / sourceSampleRate;

    MarlLogger::getInstance().logVerbose (runSource, "Preparing Transport...");
    const bool reverse = clip.state.getProperty (ids::clip::reverse);
    auto& looping = *model->loopingSource;
    looping.loopEnabled = false;
    // The loop times are the bare selection, without handles; the wider range is reached through
    // the start position and the number of samples pulled.
    looping.setLoopTimes (start, end);
    const double fadeIn = clip.getFadeInTree().getProperty (ids::fade::duration);
    const double fadeOut = clip.getFadeOutTree().getProperty (ids::fade::duration);
    looping.setFadeTimes (fadeIn, fadeOut);
    looping.fadesEnabled = fadeIn > 0 || fadeOut > 0;
    // The direction is set on the looping source, the reader source and the transport alike, as
    // the three must read the same way.
    looping.setReverse (reverse);
    model->readerSource->setReverse (reverse);

    auto& transport = *model->transport;
    transport.setSpeed (std::pow (2.0, semitones / 12.0));
    transport.setReverse (reverse);
    transport.prepareToPlay (renderBlockSize, (double) settings.sampleRate);
    transport.sumToMono = mono;
    transport.start();
    // The position is counted at the transport's own rate, so it is set after prepareToPlay and
    // only when that rate is known. A reversed render begins at the widened end and runs back
    // towards the start.
    if (transport.getSampleRate() > 0)
        transport.setNextReadPosition ((juce::int64) ((transport.isReverse() ? widenedEnd : widenedStart) * transport.getSampleRate()));

    // A hair above the product keeps whole sample counts whole despite the
    // seconds' rounding (1000 samples must not come out as 999).
    const auto total = (juce::int64) std::floor ((widenedEnd - widenedStart) * settings.sampleRate / speed + 1e-6);
    MarlLogger::getInstance().logVerbose (runSource, "Writing Samples... total: " + juce::String (total)
                                                         + " length: " + juce::String (transport.getTotalLength()));

    // Limits the render to what the transport says it holds. When this is 0 the loop is skipped,
    // so the division by all below is never reached.
    auto remaining = juce::jmin (total, transport.getTotalLength());
    const auto all = (float) remaining;
    juce::String failure;
    juce::AudioBuffer<float> block (numChannels, renderBlockSize);
    try
    {
        while (remaining > 0)
        {
            // The transport clears the part of the block it fills.
            const int chunk = (int) juce::jmin (remaining, (juce::int64) renderBlockSize);
            transport.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, chunk));
            if (! writer->writeFromAudioSampleBuffer (block, 0, chunk))
            {
                failure = written->failed() ? written->getErrorMessage() + "." : juce::String ("the file could not be written.");
                break;
            }
            remaining -= chunk;
            // With 20000 samples the blocks are 8192, 8192 and 3616, and done runs 0.4096, 0.8192,
            // 1.0. The last value is stored but not posted: listeners take 1.0 as the finished
            // file, and closing and metadata are still to come.
            const auto done = 1.0f - (float) remaining / all;
            progress = done;
            if (done < 1.0f)
                post (done);

            if (threadShouldExit())
            {
                // The writer is closed before its file is deleted. Nothing is posted, since a
                // cancelled render ends silently. The request is seen after the last block too,
                // but no longer once the loop has been left.
                writer.reset();
                outputFile.deleteFile();
                return;
            }
        }
    }
    catch (const std::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlAudioExporter::writeFromAudioSource", "Exporter encountered fatal error: " + juce::String (e.what()));
        // The exception goes no further than this thread's loop; it becomes a failure text, so the
        // writer is still closed below before fail() deletes the file.
        failure = "the render stopped: " + juce::String (e.what());
    }

    writer.reset(); // flushes and closes the file
    // The writer's last bytes and final header are written as it goes: a
    // disk that filled up then is only seen here.
    if (failure.isEmpty() && written->failed())
        failure = written->getErrorMessage() + ".";
    if (failure.isNotEmpty())
    {
        fail (failure);
        return;
    }

    // Runs after the writer has closed the file, because it works on the finished file by path,
    // and before 1.0 is posted, so listeners are not told of success while the file is still being
    // changed.
    if (sound.hasTree() && sound.getMetadataTree().getNumProperties() > 0)
        writeMetadata (numChannels);

    post (1.0f);

    if (deleteSourceWhenDone)
    {
        const juce::File source (sound.getProperty (metadata::filePath).toString());
        if (source.existsAsFile())
            source.deleteFile();
    }

    model.reset();
}

void MarlAudioExporter::writeMetadata (int numChannels)
{
    MarlLogger::getInstance().logVerbose (runSource, "Writing Metadata...");
    if (sound.isCloudSound())
        sound.refreshBextAndXML();

    // A record without iXML text gets no metadata written at all.
    const auto text = sound.getProperty (metadata::iXMLDump).toString();
    if (text.isEmpty())
        return;

    auto enables = clip.getChannelEnableds();
    // No flags means no channel was singled out, so each exported channel is marked as enabled.
    if (enables.isEmpty())
        for (int i = 0; i < numChannels; ++i)
            enables.add (true);

    iXMLCreator creator (sound, text);
    creator.parse (text, enables);
    sound.setProperty (metadata::iXMLDump, creator.outputXML);

    // A second creator reads the XML the first one produced, so the channel names come from the
    // track list already reduced to the exported channels.
    iXMLCreator names (sound, creator.outputXML);
    sound.setProperty (metadata::channelOrder, names.getChannelNamesString());

    MarlSound copy (sound);
    MetadataWriteBack::doMetadataReplacement (outputFile, &copy, juce::File());
}
