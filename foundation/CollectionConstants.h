/*
 * Collects the texts that key collection, sharing, history and source records, both in memory and
 * in JSON. The namespaces divide them by record, because the same idea can have a different text
 * in each: a collection's id is "userLibId" in its own record but "collectionId" in sharing and
 * history records. Several namespaces also declare equal names, such as id, so opening two of them
 * with using directives can make a plain name ambiguous. Changing a text cuts the code off from
 * data already stored or exchanged under it.
 */
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

/** Root and section names and ids of the collection trees, default icon ids. */
namespace CollectionInfoConstants
{
inline const juce::String sectionNameRoot { "root" };
// Sections are told apart by these ids; only the root and the system section also have a name
// here.
inline const juce::String sectionIdRoot { "mongoRootCollection" };
inline const juce::String sectionNameSystem { "System Collections" };
inline const juce::String sectionIdSystem { "syc" };
inline const juce::String sectionIdCollections { "myc" };
inline const juce::String sectionIdStore { "stc" };
// A bare id without folder or extension; defaultIcon at the end of this file gives the same name
// as a path.
inline const juce::String iconIdentifierDefault { "Collection_Stack" };
inline const juce::String iconIdentifierWatched { "Folder_Icon" };
} // namespace CollectionInfoConstants

/** Properties of a collection record's tree; the same texts key the
    collection's stored document and its JSON. */
namespace CollectionInfoFields
{
inline const juce::String collectionType { "collections" };
inline const juce::String treeType { "Tree" };
inline const juce::String systemCollectionUserId { "system" };
inline const juce::String watchedPath { "watchedPath" };
inline const juce::String id { "id" };
inline const juce::String uniqueId { "uniqueId" };
// The text differs from the constant's name, so searching stored documents for "collectionId" will
// not find it.
inline const juce::String collectionId { "userLibId" };
inline const juce::String name { "name" };
inline const juce::String description { "description" };
inline const juce::String url { "url" };
inline const juce::String imageUrl { "imageUrl" };
inline const juce::String iconUrl { "iconUrl" };
// The text is "source"; the earlier layout used "sourceId", kept below among the legacy keys.
inline const juce::String sourceId { "source" };
inline const juce::String access { "access" };
inline const juce::String icon { "icon" };
// The constant has the British spelling and the text the American one; the text is what must match
// the data.
inline const juce::String iconColour { "iconColor" };
inline const juce::String isSubscriptionProduct { "isSubscriptionProduct" };
inline const juce::String memberNames { "memberNames" };
inline const juce::String memberIds { "memberIds" };
inline const juce::String searchedProperty { "searched" };
inline const juce::String targetedProperty { "targeted" };
inline const juce::String expandedProperty { "expanded" };
inline const juce::String needsRescanProperty { "needsRescan" };
inline const juce::String syncStateProperty { "syncState" };
inline const juce::String versionProperty { "version" };
inline const juce::String isSharedProperty { "isShared" };
inline const juce::String isHeadingProperty { "isHeading" };
// The role keys from here to teamAccess have the same texts in ShareInfoFields, so a change on one
// side needs the same change on the other.
inline const juce::String readers { "readers" };
inline const juce::String writers { "writers" };
inline const juce::String admins { "admins" };
inline const juce::String teamReaders { "teamReaders" };
inline const juce::String teamWriters { "teamWriters" };
inline const juce::String teamAdmins { "teamAdmins" };
inline const juce::String teamAccess { "teamAccess" };
inline const juce::String userId { "userId" };
inline const juce::String allProperties { "allProperties" };
inline const juce::String isLoading { "isLoading" };
inline const juce::String triggerListeners { "triggerListeners" };
// Distinct from childUniqueIds below, so a record can carry both without one overwriting the
// other.
inline const juce::String children { "children" };
inline const juce::String childUniqueIds { "childUniqueIds" };
} // namespace CollectionInfoFields

/** Keys still read from collection documents written in the earlier layout. */
namespace CollectionInfoFieldsLegacy
{
// This key and collectionId have the same text in both layouts. Only sourceId and imageUrl differ,
// so a reader of older documents has to look for "sourceId" and "artworkUrl" as well.
inline const juce::String children { "children" };
inline const juce::String sourceId { "sourceId" };
inline const juce::String collectionId { "userLibId" };
inline const juce::String imageUrl { "artworkUrl" };
} // namespace CollectionInfoFieldsLegacy

/** Properties of a sharing record's tree and keys of its JSON. */
namespace ShareInfoFields
{
inline const juce::String shareType { "share" };
// Not interchangeable with CollectionInfoFields::collectionId, whose text is "userLibId".
inline const juce::String collectionId { "collectionId" };
inline const juce::String overwrite { "overwrite" };
inline const juce::String readers { "readers" };
inline const juce::String writers { "writers" };
inline const juce::String admins { "admins" };
inline const juce::String ownerId { "ownerId" };
inline const juce::String teamReaders { "teamReaders" };
inline const juce::String teamWriters { "teamWriters" };
inline const juce::String teamAdmins { "teamAdmins" };
inline const juce::String teamAccess { "teamAccess" };
inline const juce::String access { "access" };
inline const juce::String isShared { "isShared" };
inline const juce::String members { "members" };
inline const juce::String memberNames { "memberNames" };
inline const juce::String memberIds { "memberIds" };
} // namespace ShareInfoFields

/** One collection-membership change. */
namespace HistoryInfoFields
{
inline const juce::String action { "action" };
inline const juce::String soundId { "soundId" };
inline const juce::String libraryId { "libraryId" };
inline const juce::String collectionId { "collectionId" };
// Starts with a capital, unlike the keys around it, and juce::String comparison with == is
// case-sensitive.
inline const juce::String localSound { "LocalSound" };
inline const juce::String historyType { "history" };

namespace Action
{
    // The stored text is the short "rem", so a comparison with "remove" would never match.
    inline const juce::String remove { "rem" };
    inline const juce::String edit { "edit" };
} // namespace Action
} // namespace HistoryInfoFields

/** One search source as the web API describes it. */
namespace SourceInfoFields
{
inline const juce::String id { "id" };
inline const juce::String url { "url" };
inline const juce::String supportedOps { "supportedOps" };
inline const juce::String sourceType { "sources" };
} // namespace SourceInfoFields

/** Keys of the reply to the user-collections request. */
namespace UserCollectionsResponseInfoFields
{
// Plural, unlike the "source" that a single collection record uses.
inline const juce::String sources { "sources" };
inline const juce::String collections { "collections" };
inline const juce::String responseType { "response" };
} // namespace UserCollectionsResponseInfoFields

namespace CollectionLayoutConstants
{
// A relative path with folder and extension, so it cannot stand in for iconIdentifierDefault.
inline const juce::String defaultIcon { "icons/Collection_Stack.svg" };
/** The colour a custom collection icon starts with. */
inline const juce::Colour defaultColour { 0x10000001 };
} // namespace CollectionLayoutConstants
