/*
 * Turns queued sounds into Base64 waveform text one at a time, from the back of the queue, and
 * passes each text to the field writer. createWaveformPreview() starts a load that can end in
 * three ways: the thumbnail reports itself full, the file cannot be read, or the timer sees no
 * progress. finishCurrent() and skipCurrent() both hand over to startNext(), which alone removes
 * the record, so the last queue entry is the one in work.
 */
#include "WaveformPreviewBuilder.h"

#include "DatabaseFieldNames.h"
#include "MarlLogger.h"

WaveformPreviewBuilder::WaveformPreviewBuilder (const juce::Array<MarlSound>& sounds, FieldWriter writer, int stallTimeout)
    : fieldWriter (std::move (writer)),
      stallTimeoutMs (stallTimeout)
{
    for (const auto& s : sounds)
        queue.add (MarlSound (s));
    formatManager.registerBasicFormats();
    thumbnail.addChangeListener (this);
}

WaveformPreviewBuilder::~WaveformPreviewBuilder()
{
    stopTimer();
    thumbnail.removeChangeListener (this);
    // The source is dropped before the formats are cleared, since loading the thumbnail uses them.
    thumbnail.setSource (nullptr);
    formatManager.clearFormats();
}

void WaveformPreviewBuilder::start()
{
    createWaveformPreview (queue.isEmpty() ? MarlSound() : MarlSound (queue.getLast()));
}

void WaveformPreviewBuilder::createWaveformPreview (const MarlSound& sound)
{
    const auto path = sound.getProperty (metadata::filePath).toString();
    thumbnail.clear();
    if (path.isEmpty())
        return; // an empty record: nothing to render

    const juce::File file (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    std::unique_ptr<juce::AudioFormatReader> probe (file.existsAsFile() ? formatManager.createReaderFor (file) : nullptr);
    if (probe == nullptr || probe->lengthInSamples < 1)
    {
        // A missing, unreadable or empty file never fills a thumbnail; waiting
        // for it would stop every record behind it.
        juce::MessageManager::callAsync ([alive = std::weak_ptr<bool> (aliveToken), this, path] {
            // Deferred so that a run of unreadable files does not nest one call inside another;
            // the token tells whether the builder still exists when the message arrives.
            if (! alive.expired())
                skipCurrent ("cannot read " + path);
        });
        return;
    }

    thumbnail.setSource (new juce::FileInputSource (file, false));
    lastFinished = -1;
    lastProgressTime = juce::Time::getMillisecondCounter();
    // Four checks per timeout, at least 10 ms apart: a timeout of 10000 gives one every 2500 ms.
    startTimer (juce::jmax (10, stallTimeoutMs / 4));
}

void WaveformPreviewBuilder::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &thumbnail)
        return;

    // A cleared thumbnail also counts as fully loaded, so at least one finished sample is
    // required; without that, a message left from clear() would save an empty waveform.
    if (! (thumbnail.getNumSamplesFinished() >= 1 && thumbnail.isFullyLoaded()))
        return;

    juce::MemoryOutputStream out;
    thumbnail.saveTo (out);
    finishCurrent (juce::Base64::toBase64 (out.getData(), out.getDataSize()));
}

void WaveformPreviewBuilder::finishCurrent (const juce::String& text)
{
    stopTimer();
    if (queue.isEmpty())
        return;

    auto record = queue.getLast();
    record.setProperty (metadata::waveformPreview, text);
    MarlLogger::getInstance().logVerbose ("WaveformPreviewBuilder::changeListenerCallback:", text);
    if (fieldWriter)
        fieldWriter (&record, waveformPreviewField, text, false);

    startNext();
}

void WaveformPreviewBuilder::skipCurrent (const juce::String& why)
{
    stopTimer();
    if (queue.isEmpty())
        return;
    MarlLogger::getInstance().logWarning ("WaveformPreviewBuilder::createWaveformPreview:", "Skipped: " + why);
    startNext();
}

void WaveformPreviewBuilder::startNext()
{
    MarlSound next;
    bool more = false;
    {
        const juce::ScopedLock sl (queue.getLock());
        queue.removeLast();
        queue.minimiseStorageOverheads();
        if (! queue.isEmpty())
        {
            next = MarlSound (queue.getLast());
            more = true;
        }
    }

    if (more)
        createWaveformPreview (next);
    else
        thumbnail.clear();
}

void WaveformPreviewBuilder::timerCallback()
{
    const auto finished = thumbnail.getNumSamplesFinished();
    const auto now = juce::Time::getMillisecondCounter();
    if (finished != lastFinished)
    {
        lastFinished = finished;
        lastProgressTime = now;
        return;
    }
    // Unsigned subtraction stays right when the counter wraps: 5 - 4294967290 gives 11. The time
    // runs from the last progress, so a long file that keeps loading is not skipped.
    if ((int) (now - lastProgressTime) >= stallTimeoutMs)
        skipCurrent ("no progress reading the file");
}
