#pragma once

#include "sound/MarlSound.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

/** Builds a waveform preview for each record of a list, last record first:
    the audio thumbnail of its file, saved and encoded as Base64, stored in
    the record's "waveformPreview" field and handed to the catalogue.

    The thumbnail is read on the thumbnail cache's thread; the rest runs on
    the message thread. A record whose file cannot be read, or whose
    thumbnail makes no progress for stallTimeoutMs, is skipped (logged), so
    one bad file never stops the run. Owned by the starter; deleting it ends
    the work. */
class WaveformPreviewBuilder : public juce::ChangeListener,
                               private juce::Timer
{
public:
    /** Stores one field of a sound in the catalogue (the database's
        updateMetadataField: record, field number, text, notify flag). */
    using FieldWriter = std::function<void (MarlSound* sound, int field, const juce::String& value, bool notify)>;

    static constexpr int waveformPreviewField = 82;
    static constexpr int samplesPerThumbnailSample = 512;

    WaveformPreviewBuilder (const juce::Array<MarlSound>& sounds, FieldWriter writer, int stallTimeoutMs = 10000);
    ~WaveformPreviewBuilder() override;

    /** Starts the thumbnail of the record's file; returns at once. */
    void createWaveformPreview (const MarlSound& sound);

    /** Starts on the queue's last record (an empty record when it is empty). */
    void start();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    int getNumRemaining() const { return queue.size(); }
    bool isIdle() const { return queue.isEmpty(); }

private:
    void timerCallback() override;
    void finishCurrent (const juce::String& previewText);
    void skipCurrent (const juce::String& why);
    void startNext();

    juce::Array<MarlSound, juce::CriticalSection> queue;
    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache { 1 };
    juce::AudioThumbnail thumbnail { samplesPerThumbnailSample, formatManager, thumbnailCache };
    FieldWriter fieldWriter;
    const int stallTimeoutMs;
    juce::int64 lastFinished = -1;
    juce::uint32 lastProgressTime = 0;
    std::shared_ptr<bool> aliveToken = std::make_shared<bool> (true); ///< posted steps check it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformPreviewBuilder)
};
