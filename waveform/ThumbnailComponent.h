#pragma once

#include "SettableHelpInfoClient.h"
#include "WaveformThumbnail.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The waveforms of the loaded sound: one thumbnail per file (one for an
    ordinary sound, one per channel file of a multimono set), drawn as one
    row per enabled channel over the visible range at the amplitude zoom.
    The thumbnails read their files on the cache's background thread and
    repaint this component through their change messages. */
class ThumbnailComponent : public juce::Component,
                           public juce::ChangeBroadcaster,
                           public juce::ChangeListener,
                           public SettableHelpInfoClient
{
public:
    explicit ThumbnailComponent (juce::AudioThumbnailCache& cache);
    ~ThumbnailComponent() override;

    /** Replaces every thumbnail with one per readable file. expectedLength
        (samples, 0 when unknown) is the final length of a file that is still
        growing. Files that are complete (growing false) are read to their end
        at once and ignore the download progress. True when the last path
        naming an existing file produced a thumbnail. */
    bool setFiles (const juce::StringArray& paths, juce::int64 expectedLength, bool growing = true);
    void clearAllThumbnails();

    /** Sets the download progress of every thumbnail of growing files. */
    void setProgress (double fraction);

    /** Thumbnail samples per sound sample for a length: 32 below 12 s,
        doubling every 2 s up to 1024 from 20 s on. */
    static int samplesPerThumbSampleFor (juce::int64 lengthInSamples, double sampleRate);

    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    int getNumThumbnails() const noexcept { return thumbnails.size(); }
    WaveformThumbnail* getThumbnail (int index) const noexcept { return thumbnails[index]; }

    juce::Range<double> visibleRange;
    float verticalZoom = 1.0f;
    juce::Array<bool> channelEnableds;
    bool multimono = false;

private:
    /** A reader of a complete file through a large read buffer (the
        formats tried in the same order as for a plain file reader). */
    juce::AudioFormatReader* createBufferedReader (const juce::File& file);

    juce::AudioThumbnailCache& cache;
    juce::AudioFormatManager formatManager;
    juce::OwnedArray<WaveformThumbnail> thumbnails;
    bool filesGrowing = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThumbnailComponent)
};
