#pragma once

#include "HoltApiClient.h"
#include "SourceInfo.h"

#include <juce_events/juce_events.h>

#include <memory>

class CloudSoundRefresher;
class CollectionCache;
class CollectionsComponent;
class MarlDatabase;
class MarlSearchManager;

/** The search sources of the signed-in user: one local source, then one
    cloud source per cloud catalogue, as the web API's user-collections reply
    lists them or, offline, as the stored collections name them. Cloud
    sources that arrive with the reply join the current search at once (the
    collections panel sets every source's flag from its selection and runs
    the search again). A failed user-collections request is asked again,
    after 5 s and then twice as long each time up to a minute, until one
    succeeds or the program goes offline. The controller owns one. Message
    thread only. */
class SearchSourceSetup
{
public:
    /** None is owned; all outlive this object. */
    struct Parts
    {
        MarlSearchManager& manager;
        HoltApiClient& client;
        CloudSoundRefresher& refresher;
        MarlDatabase& database;
        CollectionCache& collectionCache;
        CollectionsComponent& collections;
    };

    explicit SearchSourceSetup (Parts parts);
    ~SearchSourceSetup();

    /** Replaces every source with the local one, then adds the cloud ones:
        from the stored collections at once when offline, else when the
        user-collections reply arrives. The collection sync starts after
        either. */
    void adjustSearchSourcesFromAuth();

    /** The cloud sources that the current library's stored collections
        name, once each, in stored order, without the local one and without
        an empty id; their addresses are empty. None while the catalogue has
        no name or no client connection. */
    static juce::Array<SourceInfo> storedCloudSources (MarlDatabase& database);

    /** The first wait before a failed user-collections request is asked
        again; it doubles after each failure up to maximumRetryDelayMs. */
    int firstRetryDelayMs = 5000;
    int maximumRetryDelayMs = 60000;
    /** Requests sent so far (for the log and the tests). */
    int userCollectionsRequests = 0;

private:
    void requestUserCollections();
    void userCollectionsArrived (const UserCollectionsResponseInfo& info, HoltApiClient::ResponseStatus status);
    /** Appends one cloud source per record; with joinCurrentSearch the
        panel runs the search again with them. */
    void appendCloudSources (const juce::Array<SourceInfo>& sources, bool joinCurrentSearch);

    Parts parts;
    int nextRetryDelayMs = 0;
    bool firstAnswerSeen = false;
    /** Shared with the posted replies and retries: false once this object
        has gone, so that a late one does nothing. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchSourceSetup)
};
