#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

/** Shared audio resources: a format manager with the basic formats and a
    thumbnail cache for 1024 thumbnails (whose thread JUCE starts). Made and
    destroyed on the message thread (or the export thread for an export's
    private player). Playback does not read from it. */
class AudioResourceManager
{
public:
    AudioResourceManager();
    ~AudioResourceManager();

    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }
    juce::AudioThumbnailCache& getThumbnailCache() noexcept { return *thumbnailCache; }

private:
    juce::AudioFormatManager formatManager;
    std::unique_ptr<juce::AudioThumbnailCache> thumbnailCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioResourceManager)
};
