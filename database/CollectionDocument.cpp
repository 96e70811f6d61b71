/*
 * Turns one node of a collection tree into its stored BSON document and back. create writes the
 * record's fields and the ids of its child nodes with fixed BSON types, and parse accepts a field
 * only in the type create gave it, so the two have to change together. Children travel as lists of
 * ids; parse attaches no child nodes. The helpers answer empty or false when a field is absent or
 * of another type, so an incomplete document still gives a record.
 */
#include "CollectionDocument.h"

#include "StoreBson.h"
#include "driver/BsonBuilder.h"

#include <CollectionConstants.h>
#include <collections/CollectionInfo.h>

#include <cstdlib>

using bsoncxx::builder::basic::kvp;

namespace
{
std::string str (const juce::String& text)
{
    return text.toStdString();
}

/** The string of a field, or nothing when it is absent or not a string. */
std::optional<juce::String> stringField (const bsoncxx::document::view& doc, const juce::String& key)
{
    const auto element = doc[key.toStdString()];
    if (! element || element.type() != bsoncxx::type::k_string)
        return std::nullopt;
    // The view carries its own length and need not end in a zero, so the byte count is passed on.
    const auto text = element.get_string();
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

// For fields where absent and empty mean the same. Where an absent field has to leave the record's
// value alone, parse uses stringField, which keeps the two apart.
juce::String stringOrEmpty (const bsoncxx::document::view& doc, const juce::String& key)
{
    return stringField (doc, key).value_or (juce::String());
}

bool hasType (const bsoncxx::document::element& element, bsoncxx::type type)
{
    return element && element.type() == type;
}
} // namespace

// An empty or non-numeric text gives 0, "42x" gives 42, and a number beyond 64 bits is clamped to
// the largest or smallest value. A caller that must not take 0 for an id has to test the text
// first, as parse does.
juce::int64 CollectionDocument::parseUniqueId (const juce::String& text)
{
    return static_cast<juce::int64> (std::strtoll (text.toRawUTF8(), nullptr, 10));
}

juce::StringArray CollectionDocument::stringArrayOf (const bsoncxx::document::element& element)
{
    juce::StringArray strings;
    // An absent field and one that is no array both give an empty list, just like a stored empty
    // array. parse therefore tests the type itself wherever an absent list must not overwrite
    // anything.
    if (! hasType (element, bsoncxx::type::k_array))
        return strings;
    for (const auto& item : element.get_array())
        if (item.type() == bsoncxx::type::k_string)
        {
            const auto text = item.get_string();
            strings.add (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
        }
    return strings;
}

bsoncxx::document::value CollectionDocument::create (const CollectionInfo& collection)
{
    juce::StringArray childIds;
    juce::StringArray childUniqueIds;
    // A ValueTree is a handle to shared data, so whatever CollectionInfo changes in a child while
    // viewing it reaches the caller's record, although the argument is const.
    const auto tree = collection.getTree();

    for (int i = 0; i < tree.getNumChildren(); ++i)
        childIds.add (CollectionInfo (tree.getChild (i)).id());
    // Same order as the loop above, so entry i of both lists is the same child. The 64-bit ids are
    // stored as decimal text: children with ids 7 and 9 give ["7", "9"].
    for (int i = 0; i < tree.getNumChildren(); ++i)
        childUniqueIds.add (juce::String (CollectionInfo (tree.getChild (i)).uniqueId()));

    using Access = CollectionInfoFields::AccessPermission;
    const auto individual = ShareInfoFields::PermissionType::user;
    const auto team = ShareInfoFields::PermissionType::team;

    auto userId = collection.userId();
    // A collection without an owner is filed under the system user. Only the document gets this
    // id; the record is not changed.
    if (userId.isEmpty())
        userId = CollectionInfoFields::systemCollectionUserId;

    bsoncxx::builder::basic::document doc;
    // The number types matter, since parse takes just the type written here: access stored as a
    // 64-bit number would be passed over and read back as 4, and a 32-bit version would be ignored
    // as well.
    doc.append (kvp (str (CollectionInfoFields::id), str (collection.id())),
                kvp (str (CollectionInfoFields::uniqueId), str (juce::String (collection.uniqueId()))),
                kvp (str (CollectionInfoFields::name), str (collection.name())),
                kvp (str (CollectionInfoFields::collectionId), str (collection.collectionId())),
                kvp (str (CollectionInfoFields::sourceId), str (collection.sourceId())),
                kvp (str (CollectionInfoFields::url), str (collection.url())),
                kvp (str (CollectionInfoFields::imageUrl), str (collection.imageUrl())),
                kvp (str (CollectionInfoFields::iconUrl), str (collection.iconUrl())),
                kvp (str (CollectionInfoFields::access), bsoncxx::types::b_int32 { collection.access() }),
                kvp (str (CollectionInfoFields::children), StoreBson::stringArray (childIds)),
                kvp (str (CollectionInfoFields::childUniqueIds), StoreBson::stringArray (childUniqueIds)),
                kvp (str (CollectionInfoFields::icon), str (collection.icon())),
                kvp (str (CollectionInfoFields::iconColour), str (collection.colour())),
                kvp (str (CollectionInfoFields::isHeadingProperty), collection.isHeading()),
                kvp (str (CollectionInfoFields::isSharedProperty), collection.isShared()),
                kvp (str (CollectionInfoFields::description), str (collection.description())),
                kvp (str (CollectionInfoFields::syncStateProperty), bsoncxx::types::b_int32 { collection.getSyncState() }),
                kvp (str (CollectionInfoFields::versionProperty), bsoncxx::types::b_int64 { collection.version() }),
                kvp (str (CollectionInfoFields::userId), str (userId)),
                kvp (str (CollectionInfoFields::readers), StoreBson::stringArray (collection.getPermissions (Access::reader, individual))),
                kvp (str (CollectionInfoFields::writers), StoreBson::stringArray (collection.getPermissions (Access::writer, individual))),
                kvp (str (CollectionInfoFields::admins), StoreBson::stringArray (collection.getPermissions (Access::admin, individual))),
                kvp (str (CollectionInfoFields::teamReaders), StoreBson::stringArray (collection.getPermissions (Access::reader, team))),
                kvp (str (CollectionInfoFields::teamWriters), StoreBson::stringArray (collection.getPermissions (Access::writer, team))),
                kvp (str (CollectionInfoFields::teamAdmins), StoreBson::stringArray (collection.getPermissions (Access::admin, team))),
                kvp (str (CollectionInfoFields::teamAccess), bsoncxx::types::b_int32 { collection.getTeamAccess() }));

    const juce::Identifier watchedPathKey (CollectionInfoFields::watchedPath);
    // The test reads the tree's own property, not the local userId with its system fallback. Other
    // collections are stored without the field, and parse then sets no watched path.
    if (tree.getProperty (CollectionInfoFields::userId).toString() == CollectionInfoFields::systemCollectionUserId
        && tree.hasProperty (watchedPathKey))
        doc.append (kvp (str (CollectionInfoFields::watchedPath), str (collection.getWatchedPath())));

    // Edits the cloud is not yet known to hold, once the sync has marked any
    // (then always, so that an emptied list is stored empty).
    const juce::Identifier pendingKey (CollectionInfoFields::pendingEdits);
    if (tree.hasProperty (pendingKey))
    {
        juce::StringArray edits;
        // getArray gives null when the property holds no array; the field is then written as an
        // empty list, so after parse the record still counts as marked.
        if (const auto* list = tree.getProperty (pendingKey).getArray())
            for (const auto& property : *list)
                edits.add (property.toString());
        doc.append (kvp (str (CollectionInfoFields::pendingEdits), StoreBson::stringArray (edits)),
                    kvp (str (CollectionInfoFields::pendingEditsVersion),
                         bsoncxx::types::b_int64 { (juce::int64) tree.getProperty (juce::Identifier (CollectionInfoFields::pendingEditsVersion),
                                                                                   (juce::int64) 0) }));
    }

    return doc.extract();
}

CollectionInfo CollectionDocument::parse (const bsoncxx::document::view& doc)
{
    const auto id = stringOrEmpty (doc, CollectionInfoFields::id);
    const auto uniqueIdText = stringOrEmpty (doc, CollectionInfoFields::uniqueId);
    const auto name = stringOrEmpty (doc, CollectionInfoFields::name);
    const auto collectionId = stringOrEmpty (doc, CollectionInfoFields::collectionId);
    auto source = stringOrEmpty (doc, CollectionInfoFields::sourceId);
    // Documents with the older key still load. create writes the current key alone, so a saved
    // record no longer depends on the older one.
    if (source.isEmpty())
        source = stringOrEmpty (doc, CollectionInfoFieldsLegacy::sourceId);

    CollectionInfo record { juce::ValueTree (juce::Identifier (CollectionInfoFields::collectionType)) };
    // Comes before the setters so that the stored values replace whatever it fills in.
    record.initialize();
    record.setName (name);
    record.setCollectionId (id);
    record.setSourceId (source);
    record.setCollectionId (collectionId);

    const auto storedUniqueId = parseUniqueId (uniqueIdText);
    // The stored id replaces the one the record has by now, except when the text is empty, which
    // would parse to 0, and for the root, which keeps its own whatever the document says.
    if (uniqueIdText.isNotEmpty() && storedUniqueId != record.uniqueId() && id != CollectionInfoConstants::sectionIdRoot)
        record.setUniqueId (storedUniqueId);

    auto imageUrl = stringOrEmpty (doc, CollectionInfoFields::imageUrl);
    if (imageUrl.isEmpty())
        imageUrl = stringOrEmpty (doc, CollectionInfoFieldsLegacy::imageUrl);
    const auto accessElement = doc[str (CollectionInfoFields::access)];
    const int access = hasType (accessElement, bsoncxx::type::k_int32) ? accessElement.get_int32() : 4;

    record.setUrl (stringOrEmpty (doc, CollectionInfoFields::url));
    record.setImageUrl (imageUrl);
    record.setIconUrl (stringOrEmpty (doc, CollectionInfoFields::iconUrl));
    record.setAccess (access);

    // Unlike the urls above, which become empty when absent, these fields are set only when the
    // document has them.
    if (const auto watchedPath = stringField (doc, CollectionInfoFields::watchedPath))
        record.setWatchedPath (*watchedPath);
    if (const auto icon = stringField (doc, CollectionInfoFields::icon))
        record.setIcon (*icon);
    if (const auto colour = stringField (doc, CollectionInfoFields::iconColour))
        record.setColour (*colour);

    const auto children = doc[str (CollectionInfoFields::children)];
    // Only the ids are recorded here. create takes both lists from the child nodes, so saving a
    // freshly parsed record before its children are attached would store it with none.
    if (hasType (children, bsoncxx::type::k_array))
        record.setChildIds (stringArrayOf (children));
    const auto childUniqueIds = doc[str (CollectionInfoFields::childUniqueIds)];
    if (hasType (childUniqueIds, bsoncxx::type::k_array))
    {
        juce::Array<juce::var> list;
        for (const auto& s : stringArrayOf (childUniqueIds))
            list.add (s);
        record.getTree().setProperty (CollectionInfoFields::childUniqueIds, list, nullptr);
    }

    if (const auto description = stringField (doc, CollectionInfoFields::description))
        record.setDescription (*description);
    const auto version = doc[str (CollectionInfoFields::versionProperty)];
    if (hasType (version, bsoncxx::type::k_int64))
        record.setVersion (version.get_int64());
    const auto syncState = doc[str (CollectionInfoFields::syncStateProperty)];
    if (hasType (syncState, bsoncxx::type::k_int32))
        record.setSyncState (syncState.get_int32());
    const auto isShared = doc[str (CollectionInfoFields::isSharedProperty)];
    if (hasType (isShared, bsoncxx::type::k_bool))
        record.setIsShared (isShared.get_bool());
    const auto isHeading = doc[str (CollectionInfoFields::isHeadingProperty)];
    if (hasType (isHeading, bsoncxx::type::k_bool))
        record.setIsHeading (isHeading.get_bool());
    if (const auto userId = stringField (doc, CollectionInfoFields::userId))
        record.setUserId (*userId);

    const auto individual = ShareInfoFields::PermissionType::user;
    const auto team = ShareInfoFields::PermissionType::team;
    // Each list is set only if the document holds an array for it: an empty array is set as an
    // empty list, while an absent one leaves the record as it is. The type argument selects
    // individual or team permissions.
    const auto setLists = [&] (const juce::String& readers, const juce::String& writers, const juce::String& admins, ShareInfoFields::PermissionType type) {
        const auto r = doc[str (readers)];
        if (hasType (r, bsoncxx::type::k_array))
            record.setReaders (stringArrayOf (r), type);
        const auto w = doc[str (writers)];
        if (hasType (w, bsoncxx::type::k_array))
            record.setWriters (stringArrayOf (w), type);
        const auto a = doc[str (admins)];
        if (hasType (a, bsoncxx::type::k_array))
            record.setAdmins (stringArrayOf (a), type);
    };
    setLists (CollectionInfoFields::readers, CollectionInfoFields::writers, CollectionInfoFields::admins, individual);
    setLists (CollectionInfoFields::teamReaders, CollectionInfoFields::teamWriters, CollectionInfoFields::teamAdmins, team);

    const auto teamAccess = doc[str (CollectionInfoFields::teamAccess)];
    if (hasType (teamAccess, bsoncxx::type::k_int32))
        record.setTeamAccess (static_cast<CollectionInfoFields::AccessPermission> (teamAccess.get_int32()));

    const auto pending = doc[str (CollectionInfoFields::pendingEdits)];
    // The property is created only when the field exists, because its mere presence makes create
    // write the list. A collection that was never marked thus stays unmarked through loading and
    // saving.
    if (hasType (pending, bsoncxx::type::k_array))
    {
        juce::Array<juce::var> edits;
        for (const auto& property : stringArrayOf (pending))
            edits.add (property);
        auto tree = record.getTree();
        tree.setProperty (juce::Identifier (CollectionInfoFields::pendingEdits), edits, nullptr);
        const auto sentAt = doc[str (CollectionInfoFields::pendingEditsVersion)];
        // A missing or differently typed version becomes 0, the same default create uses, so the
        // list never stands without a version.
        tree.setProperty (juce::Identifier (CollectionInfoFields::pendingEditsVersion),
                          hasType (sentAt, bsoncxx::type::k_int64) ? (juce::int64) sentAt.get_int64() : (juce::int64) 0, nullptr);
    }

    return record;
}
