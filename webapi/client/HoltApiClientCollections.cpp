/*
 * Carries out the collection operations: listing, storing, deleting, history, membership,
 * hierarchy and sharing. Most put the API key into a JSON body, hand it to startJob and turn the
 * reply into records for the callback. When startJob returns null, the operation reports
 * MalformedRequest itself before it returns; otherwise the job's handler reports the outcome.
 * Failures carry empty records, or -1 where a number is expected. getCollectionPermissions differs
 * in sending its parameters as a query through a job of its own.
 */
#include "HoltApiClient.h"

#include "ApiConstants.h"
#include "DatabaseFieldNames.h"
#include "MarlAuth.h"
#include "MarlLogger.h"
#include "Options.h"

#include <collections/InfoParser.h>

using namespace HOLT::APIClient;

namespace
{
// The returned object has no owner yet. The caller must wrap it in a juce::var, whose counted
// reference frees it.
juce::DynamicObject* newBody()
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("ApiKey", MarlAuth::currentApiKey());
    return body;
}

CollectionInfo emptyCollection()
{
    CollectionInfo collection;
    collection.initialize();
    return collection;
}
} // namespace

void HoltApiClient::getUserCollections (std::function<void (UserCollectionsResponseInfo, ResponseStatus)> callback)
{
    const juce::var body (newBody());
    auto* job = startJob (Constants::UserCollectionsPath, body, "createUserRequestJson:", false, [callback] (juce::var value, int outcome) {
        if (outcome != Success)
            return callback (UserCollectionsResponseInfo(), (ResponseStatus) outcome);
        if (Options::isCategoryEnabled (MarlLogger::ApiClient))
            MarlLogger::getInstance().logCategory (MarlLogger::ApiClient, "getUserCollections:\n" + juce::JSON::toString (value) + "\n");
        callback (UserCollectionsResponseInfo (value), Success);
    });
    // No job means the handler above never runs, so this is the only place where the caller hears
    // of the failure.
    if (job == nullptr)
        callback (UserCollectionsResponseInfo(), MalformedRequest);
}

// Builds the body for both manageCollection and deleteCollection. It writes its own log line,
// which is why those two pass startJob an empty log tag and the body is not logged twice.
juce::String HoltApiClient::createManageCollectionRequestJson (const CollectionInfo& collection)
{
    auto* body = newBody();
    body->setProperty ("CollectionId", collection.collectionId());
    body->setProperty ("Name", collection.name());
    body->setProperty ("Description", collection.description());
    // "Collection_Stack" is handled like a missing icon: the field is left out of the body, just
    // as an empty colour is below.
    if (collection.icon().isNotEmpty() && collection.icon() != "Collection_Stack")
        body->setProperty ("Icon", collection.icon());
    if (collection.colour().isNotEmpty())
        body->setProperty ("IconColor", collection.colour());
    const juce::var value (body);
    if (Options::isCategoryEnabled (MarlLogger::ApiClient))
        MarlLogger::getInstance().logCategory (MarlLogger::ApiClient, "createManageCollectionRequestJson: " + withoutKey (value));
    return juce::JSON::toString (value, true);
}

ApiRequestJob* HoltApiClient::manageCollection (const CollectionInfo& collection, std::function<void (CollectionInfo, ResponseStatus)> callback)
{
    // startJob takes a var and serialises it itself, so the text is parsed back first.
    const auto body = juce::JSON::parse (createManageCollectionRequestJson (collection));
    auto* job = startJob (Constants::ManageCollectionPath, body, {}, false, [callback] (juce::var value, int outcome) {
        if (outcome != Success)
            return callback (emptyCollection(), (ResponseStatus) outcome);
        CollectionInfo stored (value);
        // An icon takes precedence over a picture: a record that has an icon or an icon address
        // gets an empty image address.
        if (stored.icon().isNotEmpty() || stored.iconUrl().isNotEmpty())
            stored.setImageUrl ({});
        // A stored collection must come back with its id. Without one, even a successful outcome
        // is reported as MalformedResponse.
        if (stored.collectionId().isEmpty())
            return callback (emptyCollection(), MalformedResponse);
        callback (stored, Success);
    });
    if (job == nullptr)
        callback (emptyCollection(), MalformedRequest);
    return job;
}

ApiRequestJob* HoltApiClient::deleteCollection (const CollectionInfo& collection, std::function<void (ResponseStatus)> callback)
{
    const auto body = juce::JSON::parse (createManageCollectionRequestJson (collection));
    // The reply's content is ignored and only the outcome passed on, so an empty reply is allowed.
    auto* job = startJob (Constants::DeleteCollectionPath, body, {}, true,
                          [callback] (juce::var, int outcome) { callback ((ResponseStatus) outcome); });
    if (job == nullptr)
        callback (MalformedRequest);
    return job;
}

ApiRequestJob* HoltApiClient::unsubscribeFromCollection (const CollectionInfo& collection, std::function<void (ResponseStatus)> callback)
{
    auto* body = newBody();
    // Besides the key, the id is all this request sends, whereas deleteCollection sends the full
    // body with name and description.
    body->setProperty ("CollectionId", collection.collectionId());
    auto* job = startJob (Constants::UnsubscribeFromCollectionPath, juce::var (body), "createUnsubscribeRequestJson: ", true,
                          [callback] (juce::var, int outcome) { callback ((ResponseStatus) outcome); });
    if (job == nullptr)
        callback (MalformedRequest);
    return job;
}

ApiRequestJob* HoltApiClient::getCollectionHistory (
    const CollectionInfo& collection, int pageSize, const juce::String& continuationToken,
    std::function<void (CollectionInfo, juce::Array<MarlSound>, juce::StringArray, juce::String, ResponseStatus)> callback)
{
    auto* body = newBody();
    body->setProperty ("CollectionId", collection.collectionId());
    // A version of 0 or below is left out, so the request then names no version at all.
    if (collection.version() > 0)
        body->setProperty ("Version", collection.version());
    body->setProperty ("PageSize", pageSize);
    // The first page is asked for without a token. For a later page, the caller passes the token
    // that the callback delivered with the page before.
    if (continuationToken.isNotEmpty())
        body->setProperty ("ContinuationToken", continuationToken);

    auto* job = startJob (Constants::CollectionHistoryPath, juce::var (body), "createCollectionHistoryRequestJson: ", false,
                          [callback] (juce::var value, int outcome) {
                              if (outcome != Success)
                                  return callback (emptyCollection(), {}, {}, {}, (ResponseStatus) outcome);
                              CollectionInfo reported (value.getProperty ("collection", {}));
                              // The sync merges this record over its own: a reply
                              // without it (or without its id) is malformed.
                              if (reported.collectionId().isEmpty())
                                  return callback (emptyCollection(), {}, {}, {}, MalformedResponse);
                              auto sounds = parseJsonToSounds (value);
                              // The field takes a list, so the single id is wrapped in an array:
                              // for a collection "c1" each sound gets ["c1"]. The id comes from
                              // the reply, not from the collection passed in.
                              juce::Array<juce::var> owner { reported.collectionId() };
                              for (auto& sound : sounds)
                                  sound.setProperty (metadata::userLib, owner);
                              juce::StringArray removed;
                              // The "degens" strings reach the callback as the removed entries.
                              // getArray gives null when the field is missing or is no array, and
                              // the list then stays empty; entries that are not strings are
                              // skipped.
                              if (auto* degens = value.getProperty ("degens", {}).getArray())
                                  for (const auto& d : *degens)
                                      if (d.isString())
                                          removed.add (d.toString());
                              callback (reported, std::move (sounds), removed, parseContinuationToken (value), Success);
                          });
    if (job == nullptr)
        callback (emptyCollection(), {}, {}, {}, MalformedRequest);
    return job;
}

ApiRequestJob* HoltApiClient::modifyCollectionMembers (const CollectionInfo& collection, const juce::Array<HistoryInfo>& members,
                                                       std::function<void (juce::int64, ResponseStatus)> callback)
{
    auto* body = newBody();
    body->setProperty ("CollectionId", collection.collectionId());
    // An empty member list still sends "Members" as an empty array.
    juce::Array<juce::var> entries;
    for (const auto& member : members)
        entries.add (member.toMemberEntry());
    body->setProperty ("Members", entries);

    auto* job = startJob (Constants::ModifyCollectionMembersPath, juce::var (body), "createModifyCollectionMembersRequestJson: ", false,
                          [callback] (juce::var value, int outcome) {
                              if (outcome != Success)
                                  return callback (-1, (ResponseStatus) outcome);
                              // A juce::var holds a whole number as int or int64 depending on its
                              // size, so both are accepted. A reply such as "12" in quotes or 12.5
                              // is refused with -1 and MalformedResponse.
                              if (! value.isInt64() && ! value.isInt())
                                  return callback (-1, MalformedResponse);
                              callback ((juce::int64) value, Success);
                          });
    if (job == nullptr)
        callback (-1, MalformedRequest);
    return job;
}

void HoltApiClient::updateCollectionHierarchy (const CollectionInfo& root, std::function<void (ResponseStatus)> callback)
{
    // The root's children go under "Tree", deeper ones under "nodes".
    const auto tree = InfoParser::valueTreeToTreeJson (root.getTree(), "Tree", nullptr);
    // The body is assembled anew from the converted tree, so only its "id" and "Tree" are sent
    // along with the key. "Tree" is left out when the conversion produced none.
    auto* body = new juce::DynamicObject();
    body->setProperty ("id", tree.getProperty ("id", {}));
    if (tree.getDynamicObject() != nullptr && tree.getDynamicObject()->hasProperty ("Tree"))
        body->setProperty ("Tree", tree.getProperty ("Tree", {}));
    body->setProperty ("ApiKey", MarlAuth::currentApiKey());
    auto* job = startJob (Constants::CollectionTreePath, juce::var (body), "createUpdateCollectionHierarchyRequestJson: ", true,
                          [callback] (juce::var, int outcome) { callback ((ResponseStatus) outcome); });
    if (job == nullptr)
        callback (MalformedRequest);
}

ApiRequestJob* HoltApiClient::setCollectionPermissions (const ShareInfo& share,
                                                        std::function<void (CollectionInfo, ShareInfo, ResponseStatus)> callback)
{
    auto body = share.toJson (false);
    // The pointer refers to the object inside body, so the key set here is part of what startJob
    // sends. A body that is no object gets no key.
    if (auto* o = body.getDynamicObject())
        o->setProperty ("ApiKey", MarlAuth::currentApiKey());
    auto* job = startJob (Constants::ShareCollectionPath, body, "createShareCollectionRequestJson: ", false,
                          [callback] (juce::var value, int outcome) {
                              if (outcome != Success)
                                  return callback (emptyCollection(), ShareInfo(), (ResponseStatus) outcome);
                              // The same reply is read twice, once as the collection and once as
                              // its sharing record. The collection's id decides whether the reply
                              // is accepted.
                              CollectionInfo returned (value);
                              if (returned.collectionId().isEmpty())
                                  return callback (emptyCollection(), ShareInfo(), MalformedResponse);
                              callback (returned, ShareInfo (value), Success);
                          });
    if (job == nullptr)
        callback (emptyCollection(), ShareInfo(), MalformedRequest);
    return job;
}

void HoltApiClient::getCollectionPermissions (const CollectionInfo& collection, std::function<void (ShareInfo, ResponseStatus)> callback)
{
    // Both ids must be present, or the callback gets MalformedRequest at once and nothing is
    // queued. The query below sends id().
    if (collection.collectionId().isEmpty() || collection.id().isEmpty())
        return callback (ShareInfo(), MalformedRequest);

    // The key travels in the query, as the service wants it; the request's
    // log line and reply record leave it out.
    const auto query = "?collectionId=" + juce::URL::addEscapeChars (collection.id(), true) + "&apiKey="
                       + juce::URL::addEscapeChars (MarlAuth::currentApiKey(), true);
    // The job is built directly because startJob would serialise a JSON body, while here the text
    // is the query itself. Its values are escaped as parameters: an id "a&b" travels as "a%26b"
    // and cannot end its parameter early.
    auto* job = new ApiRequestJob (
        juce::URL (Constants::defaultApiUrl + Constants::ShareCollectionPath), query,
        [callback] (juce::var value, int outcome) {
            if (outcome != Success)
                return callback (ShareInfo(), (ResponseStatus) outcome);
            callback (ShareInfo (value), Success);
        },
        false, false, false);
    requestPool.addTimerDeleteJob (job);
}

// The ShareInfo passed in supplies both the collection's id and the owner to set. On success the
// callback gets a new ShareInfo read from the reply, not the one passed in.
void HoltApiClient::setCollectionOwner (const ShareInfo& share, std::function<void (ShareInfo, ResponseStatus)> callback)
{
    auto* body = newBody();
    body->setProperty ("CollectionId", share.collectionId());
    body->setProperty ("Owner", share.getOwner());
    auto* job = startJob (Constants::ModifyCollectionOwner, juce::var (body), "createSetCollectionOwnerRequestJson:", false,
                          [callback] (juce::var value, int outcome) {
                              if (outcome != Success)
                                  return callback (ShareInfo(), (ResponseStatus) outcome);
                              callback (ShareInfo (value), Success);
                          });
    if (job == nullptr)
        callback (ShareInfo(), MalformedRequest);
}
