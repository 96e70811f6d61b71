/*
 * Fetches pictures by address and keeps them in artworkCache under a name derived from that
 * address. getArtwork answers straight from the cache when the stored file decodes; otherwise it
 * queues an ImageRequestJob whose handler writes the picture to disk before calling back.
 * getScaledArtwork goes through getArtwork and adds resizing and a guard the requester can let go
 * of. A picture that cannot be stored is still delivered, with an empty path.
 */
#include "HoltApiClient.h"

using namespace HOLT::APIClient;

juce::String HoltApiClient::artworkCacheName (const juce::String& url)
{
    // The query is cut off first, so a slash inside it cannot pass for the last one of the path:
    // "a/Icon.PNG?v=2/3" gives "Icon.PNG".
    const auto name = url.upToFirstOccurrenceOf ("?", false, false).fromLastOccurrenceOf ("/", false, false);
    if (name.isEmpty())
        return {};
    // The whole address decides the name, so two ".../icon.png" pictures of
    // different places never share a cache file.
    const auto hash = juce::String::toHexString (url.hashCode64());
    // "Icon.PNG" gives ".png", and a name without a dot gives nothing. writerFor later picks the
    // file format by this extension.
    const auto extension = name.containsChar ('.') ? "." + name.fromLastOccurrenceOf (".", false, false) : juce::String();
    return hash + extension.toLowerCase();
}

namespace
{
juce::ImageFileFormat* writerFor (const juce::File& file)
{
    static juce::PNGImageFormat png;
    static juce::JPEGImageFormat jpeg;
    for (juce::ImageFileFormat* format : std::initializer_list<juce::ImageFileFormat*> { &png, &jpeg })
        if (format->usesFileExtension (file))
            return format;
    return nullptr; // GIF has no writer, and a name without extension none either
}
} // namespace

ImageRequestJob* HoltApiClient::getArtwork (const juce::String& url, ArtworkCallback callback)
{
    // A refused address returns null without any callback, here and in the name check below.
    if (url.isEmpty())
        return nullptr;
    const auto plainName = url.upToFirstOccurrenceOf ("?", false, false).fromLastOccurrenceOf ("/", false, false);
    if (plainName.isEmpty() || juce::File::createLegalFileName (plainName) != plainName)
        return nullptr;
    const auto name = artworkCacheName (url);

    if (artworkCache.contains (name))
    {
        const auto path = artworkCache.getCachedPath (name);
        auto image = juce::ImageFileFormat::loadFrom (juce::File (path));
        if (image.isValid())
        {
            // A cache hit calls back before getArtwork returns, and the null result then means
            // that no job was needed.
            callback (image, path, Success);
            return nullptr;
        }
        // Undecodable (damaged or empty): fetched again below.
        juce::File (path).deleteFile();
    }

    auto* job = new ImageRequestJob (juce::URL (url), [this, name, callback] (juce::Image image, int outcome) {
        if (outcome != Success || ! image.isValid())
            return callback (image, {}, image.isValid() ? (ResponseStatus) outcome : InvalidResponseData);

        auto file = artworkCache.addFileToCache (name, name);
        auto* writer = writerFor (file);
        bool written = false;
        if (writer != nullptr)
        {
            // FileOutputStream appends to an existing file, so old bytes would stay in front of
            // the new picture.
            file.deleteFile();
            juce::FileOutputStream out (file, 16384);
            written = out.openedOk() && writer->writeImageToStream (image, out);
            out.flush();
            // The stream buffers its output, so a write error may only show in the status after
            // the flush.
            written = written && out.getStatus().wasOk();
        }
        if (! written)
        {
            // No entry and no empty file for a picture that cannot be stored.
            file.deleteFile();
            artworkCache.removeFromCache (name);
            const bool gif = file.hasFileExtension ("gif");
            return callback (image, {}, writer == nullptr && ! gif ? InvalidResponseData : Success);
        }
        callback (image, file.getFullPathName(), Success);
    });
    requestPool.addTimerDeleteJob (job);
    return job;
}

std::shared_ptr<HoltApiClient::CallbackGuard<HoltApiClient::ArtworkCallback>> HoltApiClient::getScaledArtwork (const juce::String& url, int width,
                                                                                                               int height, ArtworkCallback callback)
{
    auto guard = std::make_shared<CallbackGuard<ArtworkCallback>> (std::move (callback));
    if (guard->callback != nullptr)
    {
        std::weak_ptr<CallbackGuard<ArtworkCallback>> weak = guard;
        // With a cached picture this handler runs before the guard is returned; the local pointer
        // keeps it alive until then. Without a valid picture the requester is not called.
        getArtwork (url, [weak, width, height] (juce::Image image, juce::String path, ResponseStatus status) {
            auto held = weak.lock();
            if (held == nullptr || held->callback == nullptr || ! image.isValid())
                return;
            held->callback (image.rescaled (width, height, juce::Graphics::highResamplingQuality), path, status);
        });
    }
    return guard;
}
