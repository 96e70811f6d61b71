/*
 * Builds thumbnails from sound files and draws their channels as stacked rows. setFiles discards
 * the previous set, opens a reader for each usable path and hands it to a new thumbnail, whose
 * change messages then trigger a repaint. For files still growing, setProgress passes the download
 * state on; complete files get full progress at once. paint combines the thumbnails with the
 * public range, zoom and channel flags, and draws nothing while no channel is enabled.
 */
#include "ThumbnailComponent.h"

#include "ColourIds.h"
#include "MarlLogger.h"
#include "formats/ChunkAwareAudioFormatReader.h"
#include "formats/MetadataFormats.h"

ThumbnailComponent::ThumbnailComponent (juce::AudioThumbnailCache& c) : cache (c)
{
    chunked::registerBasicFormats (formatManager);
}

ThumbnailComponent::~ThumbnailComponent()
{
    clearAllThumbnails();
}

// Picks formats by canHandleFile and moves on to the next if one fails to open the file. The
// caller owns the returned reader; null means no format fitted or the file could not be opened.
juce::AudioFormatReader* ThumbnailComponent::createBufferedReader (const juce::File& file)
{
    // The file readers ask their stream for a few kilobytes at a time: over a
    // plain file stream that is a system call each, tens of thousands for a
    // long file. A complete file is read through a large buffer instead (a
    // growing one is not: a buffer would keep a short read at its end).
    constexpr int bufferBytes = 1 << 18;
    for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
    {
        auto* format = formatManager.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;
        // Opened anew for each format, because a failed createReaderFor deletes the stream it was
        // given.
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return nullptr;
        if (auto* reader = format->createReaderFor (new juce::BufferedInputStream (stream.release(), bufferBytes, true), true))
            return reader;
    }
    return nullptr;
}

// The local value is half the duration, and its floor, held to 5 to 10, is the exponent: 15 s
// gives 7.5, then 7, so 128. A rate of 0 yields 32.
int ThumbnailComponent::samplesPerThumbSampleFor (juce::int64 length, double rate)
{
    const auto seconds = rate > 0.0 ? (double) length / (2.0 * rate) : 0.0;
    const int e = juce::jlimit (5, 10, (int) std::floor (seconds));
    return 1 << e;
}

bool ThumbnailComponent::setFiles (const juce::StringArray& paths, juce::int64 expectedLength, bool growing)
{
    clearAllThumbnails();
    // Counts the paths as given, including empty or missing ones that are skipped below.
    multimono = paths.size() >= 2;
    filesGrowing = growing;

    bool ok = false;
    for (const auto& path : paths)
    {
        if (path.isEmpty())
            continue;
        const juce::File file (path);
        if (! file.existsAsFile())
            continue;

        std::unique_ptr<juce::AudioFormatReader> reader (growing ? formatManager.createReaderFor (file)
                                                                 : createBufferedReader (file));
        if (reader == nullptr)
        {
            MarlLogger::getInstance().logError ("ThumbnailComponent::setFiles:",
                                                "Error! Unsupported audio file format, or corrupt file: " + path);
            // A later unreadable file overrides an earlier success, while skipped paths leave the
            // result as it was.
            ok = false;
            continue;
        }

        // A preview still arriving is read as having its final length.
        if (growing && expectedLength > 0)
            if (auto* chunkAware = chunked::asChunkAware (reader.get()))
                chunkAware->setLengthInSamples ((juce::uint32) expectedLength);

        // Uses the reader's length, so the final length has to be set on it before this point.
        auto* thumbnail = new WaveformThumbnail (samplesPerThumbSampleFor (reader->lengthInSamples, reader->sampleRate),
                                                 cache);
        thumbnail->setKeyFile (file);
        if (! growing)
            thumbnail->setProgress (1.0);
        thumbnail->addChangeListener (this);
        thumbnails.add (thumbnail);
        // The listener is attached before loading can begin, so no change message is missed.
        // release() gives the reader away; it must not be used after this.
        thumbnail->setReader (reader.release(), WaveformThumbnail::hashForFile (file));
        ok = true;
    }
    return ok;
}

void ThumbnailComponent::clearAllThumbnails()
{
    for (auto* thumbnail : thumbnails)
    {
        // A partly read file must never be taken from the cache later.
        if (! thumbnail->isFullyLoaded())
            cache.removeThumb (thumbnail->getHashCode());
        thumbnail->removeAllChangeListeners();
    }
    // Each thumbnail leaves the cache's thread in its destructor.
    thumbnails.clear();
}

void ThumbnailComponent::setProgress (double fraction)
{
    // Complete files were set to 1.0 in setFiles, and a late progress report must not lower that.
    if (! filesGrowing)
        return;
    for (auto* thumbnail : thumbnails)
        thumbnail->setProgress (fraction);
}

void ThumbnailComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

void ThumbnailComponent::paint (juce::Graphics& g)
{
    const int n = channelEnableds.size();
    const int rows = (int) std::count (channelEnableds.begin(), channelEnableds.end(), true);
    if (n == 0 || rows == 0 || thumbnails.isEmpty())
        return;

    // Only enabled channels share the height. Integer division can leave a few pixels free at the
    // bottom: 100 pixels in 3 rows gives 33 each.
    const int rowH = getHeight() / rows;
    int y = 0;
    for (int k = 0; k < thumbnails.size(); ++k)
    {
        auto* thumbnail = thumbnails.getUnchecked (k);
        if (thumbnail->getTotalLength() > 0.0)
        {
            // In a multimono set, file k supplies its channel 0 for flag k; otherwise the single
            // file supplies all n channels. k + c is thus the flag index in both cases.
            const int channels = multimono ? 1 : n;
            for (int c = 0; c < channels; ++c)
            {
                if (k + c < n && channelEnableds[k + c])
                {
                    g.setColour (findColour (ColourIds::waveform));
                    thumbnail->drawChannel (g, { 0, y, getWidth(), rowH }, visibleRange.getStart(),
                                            visibleRange.getEnd(), c, verticalZoom);
                    // Moves down only after a drawn row, so disabled channels leave no gap.
                    y += rowH;
                }
            }
        }
        else
        {
            // Reached for a thumbnail of length 0; with no thumbnails at all, paint has already
            // returned. The text uses the whole component, not one row.
            g.setColour (findColour (ColourIds::thumbnailWaveformMuted));
            g.setFont (juce::Font (14.0f));
            g.drawFittedText ("(No audio file selected)", getLocalBounds(), juce::Justification::centred, 2);
        }
    }
}
