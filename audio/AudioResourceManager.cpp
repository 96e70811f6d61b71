/*
 * Registers the basic formats when made, and empties the thumbnail cache before freeing it.
 */
#include "AudioResourceManager.h"

AudioResourceManager::AudioResourceManager()
    : thumbnailCache (std::make_unique<juce::AudioThumbnailCache> (1024))
{
    formatManager.registerBasicFormats();
}

AudioResourceManager::~AudioResourceManager()
{
    thumbnailCache->clear();
    thumbnailCache.reset();
    formatManager.clearFormats();
}
