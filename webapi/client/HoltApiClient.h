#pragma once

#include "ApiRequestJob.h"
#include "AuthRecords.h"
#include "ImageRequestJob.h"
#include "MarlFileCache.h"
#include "ResponseStatus.h"
#include "TimerDeleteThreadPool.h"
#include "UserCollectionsResponseInfo.h"

#include <collections/CollectionInfo.h>
#include <collections/HistoryInfo.h>
#include <collections/ShareInfo.h>
#include <sound/MarlSound.h>

#include <functional>
#include <memory>

namespace Search
{
struct Query;
}

/** The web API client: each request is one operation that builds a JSON
    body, runs an ApiRequestJob on the client's pool and turns the reply
    into records for a callback on the message thread. Operations are called
    on the message thread and never retry. The API key is read from MarlAuth
    when a body is built and never written to a log. */
class HoltApiClient
{
public:
    using ResponseStatus = HOLT::APIClient::ResponseStatus;

    HoltApiClient();
    ~HoltApiClient();

    /** Lets a requester drop interest in a pending reply: the reply handler
        keeps only a weak reference, so once the requester lets go of the
        shared pointer, a late reply is discarded. */
    template <typename F>
    struct CallbackGuard
    {
        explicit CallbackGuard (F f) : callback (std::move (f)) {}
        F callback;
    };

    using SoundInfoCallback = std::function<void (MarlSound, int creditCost, int creditsRemaining, juce::String additionalRequestHeaders,
                                                  ResponseStatus)>;
    using ArtworkCallback = std::function<void (juce::Image, juce::String path, ResponseStatus)>;

    //==============================================================================
    // Sign-in
    void getAuthorizeUrl (std::function<void (juce::String, ResponseStatus)> callback);
    void identifyUser (std::function<void (Auth::IdentifyInfo, ResponseStatus)> callback);

    //==============================================================================
    // Cloud search
    ApiRequestJob* getSearchResults (const juce::String& searchUrl, const juce::String& sourceId, const Search::Query& query, int pageSize,
                                     std::function<void (ResponseStatus, juce::Array<MarlSound>, juce::String)> callback,
                                     const juce::String& continuationToken = {});
    /** The search body (exposed for tests and the log). */
    static juce::String createSearchRequestJson (const Search::Query& query, int pageSize, const juce::String& continuationToken,
                                                 const juce::String& apiKey);
    static juce::Array<MarlSound> parseJsonToSounds (juce::var reply);
    static juce::String parseContinuationToken (juce::var reply);
    static bool parseJsonToMarlSound (juce::var json, MarlSound& sound);

    //==============================================================================
    // Collections
    void getUserCollections (std::function<void (UserCollectionsResponseInfo, ResponseStatus)> callback);
    static juce::String createManageCollectionRequestJson (const CollectionInfo& collection);
    ApiRequestJob* manageCollection (const CollectionInfo& collection, std::function<void (CollectionInfo, ResponseStatus)> callback);
    ApiRequestJob* deleteCollection (const CollectionInfo& collection, std::function<void (ResponseStatus)> callback);
    ApiRequestJob* unsubscribeFromCollection (const CollectionInfo& collection, std::function<void (ResponseStatus)> callback);
    ApiRequestJob* getCollectionHistory (const CollectionInfo& collection, int pageSize, const juce::String& continuationToken,
                                         std::function<void (CollectionInfo, juce::Array<MarlSound>, juce::StringArray, juce::String, ResponseStatus)> callback);
    ApiRequestJob* modifyCollectionMembers (const CollectionInfo& collection, const juce::Array<HistoryInfo>& members,
                                            std::function<void (juce::int64, ResponseStatus)> callback);
    void updateCollectionHierarchy (const CollectionInfo& root, std::function<void (ResponseStatus)> callback);
    ApiRequestJob* setCollectionPermissions (const ShareInfo& share, std::function<void (CollectionInfo, ShareInfo, ResponseStatus)> callback);
    void getCollectionPermissions (const CollectionInfo& collection, std::function<void (ShareInfo, ResponseStatus)> callback);
    void setCollectionOwner (const ShareInfo& share, std::function<void (ShareInfo, ResponseStatus)> callback);

    //==============================================================================
    // Sounds, purchases, libraries
    ApiRequestJob* getFullSoundInfo (const MarlSound& sound, const juce::String& target, bool transfer, bool forceUseCredit,
                                     SoundInfoCallback callback);
    std::shared_ptr<CallbackGuard<SoundInfoCallback>> getFullSoundInfo (const MarlSound& sound, SoundInfoCallback callback);
    std::shared_ptr<CallbackGuard<SoundInfoCallback>> purchaseSound (const MarlSound& sound, bool flag, SoundInfoCallback callback);
    ApiRequestJob* getFullMultiSoundInfo (juce::Array<MarlSound>& sounds, bool flag,
                                          std::function<void (juce::Array<MarlSound>, int, int, ResponseStatus)> callback);
    void getCloudLibrariesInfo (std::function<void (juce::Array<CollectionInfo>)> callback);

    //==============================================================================
    // Artwork
    ImageRequestJob* getArtwork (const juce::String& url, ArtworkCallback callback);
    std::shared_ptr<CallbackGuard<ArtworkCallback>> getScaledArtwork (const juce::String& url, int width, int height, ArtworkCallback callback);
    /** The cache name of an artwork address: a hash of the whole address
        followed by its file name's extension; empty when it has no file name. */
    static juce::String artworkCacheName (const juce::String& url);

    //==============================================================================
    /** Cleans a reply text in place (invalid UTF-8 to "?", optionally the
        escaped nulls removed) and returns it. */
    static juce::String validateResponse (juce::String& text, bool removeEscapedNulls);

    /** The text of a body for the log: the value of "ApiKey"/"apiKey" replaced by "". */
    static juce::String withoutKey (const juce::var& body);

    TimerDeleteThreadPool requestPool { 16 };
    MarlFileCache artworkCache { "artwork", 300, "ImageCache", false };

private:
    ApiRequestJob* startJob (const juce::String& path, const juce::var& body, const juce::String& logTag, bool allowEmpty,
                             std::function<void (juce::var, int)> handler);

    JUCE_DECLARE_NON_COPYABLE (HoltApiClient)
};
