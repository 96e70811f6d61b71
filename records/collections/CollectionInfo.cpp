/*
 * Presents a JUCE ValueTree node as a collection record. The properties are read and written
 * through get() and set(), so the data lives in the node, and records made from the same node
 * share it. Nested collections are child nodes, which the recursive methods wrap in temporary
 * records. A node's unique ID is a hash of the IDs on the way up to the root, so it can be
 * computed only once the node has a parent. The stored unique ID and child lists don't follow
 * changes by themselves: after a node is moved or gets another ID, call updateUniqueId (true) on
 * it and updateChildIds() on its parent.
 */
#include "CollectionInfo.h"

#include "InfoParser.h"

CollectionInfo::CollectionInfo() : tree (juce::Identifier (CollectionInfoFields::collectionType))
{
    initialize();
}

CollectionInfo::CollectionInfo (const juce::var& json)
    : tree (InfoParser::jsonToValueTree (json, CollectionInfoFields::collectionType, nullptr))
{
    // JSON without "members" passes a void var here. Unlike the two constructors below, this one
    // doesn't call setCollectionId().
    InfoParser::splitMembers (json.getProperty ("members", {}), tree, juce::Identifier (CollectionInfoFields::memberIds),
                              juce::Identifier (CollectionInfoFields::memberNames), nullptr);
}

// A ValueTree is a reference to shared data, so the copy is a second handle on the same node and a
// change through either shows in both.
CollectionInfo::CollectionInfo (const CollectionInfo& other) : tree (other.tree)
{
    // Making a record can write to the node: the ID is copied to collectionId, and a missing
    // unique ID is filled in if the node has a parent.
    if (tree.isValid())
        setCollectionId (get (CollectionInfoFields::id).toString());
}

// The recursive methods wrap children this way, so even const ones such as
// getSearchedCollections() may fill in those properties on the nodes they visit.
CollectionInfo::CollectionInfo (const juce::ValueTree& existing) : tree (existing)
{
    if (tree.isValid())
        setCollectionId (get (CollectionInfoFields::id).toString());
}

CollectionInfo& CollectionInfo::operator= (const CollectionInfo& other)
{
    // Points this record at the other's node; the node it held before keeps its properties.
    tree = other.tree;
    undoManager = other.undoManager;
    return *this;
}

juce::var CollectionInfo::get (const juce::String& key, const juce::var& fallback) const
{
    // An invalid tree gives the fallback too, so getters work on the empty result of a failed
    // search.
    return tree.getProperty (juce::Identifier (key), fallback);
}

void CollectionInfo::set (const juce::String& key, const juce::var& value)
{
    // JUCE asserts when a property is set on an invalid tree, so such a write is dropped here.
    if (tree.isValid())
        tree.setProperty (juce::Identifier (key), value, undoManager);
}

void CollectionInfo::initialize()
{
    namespace F = CollectionInfoFields;

    for (auto* key : { &F::id, &F::name, &F::description, &F::url, &F::imageUrl, &F::iconUrl, &F::sourceId })
        set (*key, juce::String());

    // The same level that access() assumes when the property is missing.
    set (F::access, (int) F::owner);
    setCollectionId ({});
    set (F::children, juce::Array<juce::var>());
    set (F::icon, CollectionInfoConstants::iconIdentifierDefault);
    set (F::iconColour, "0x10000001");
    set (F::isHeadingProperty, false);
    set (F::readers, juce::Array<juce::var>());
    set (F::writers, juce::Array<juce::var>());
    set (F::admins, juce::Array<juce::var>());
    set (F::isSubscriptionProduct, false);
    set (F::expandedProperty, false);
    set (F::targetedProperty, false);
    // New collections are in the search scope, which matches the fallback in isSearched().
    set (F::searchedProperty, true);
}

// Identity ======================================================================
juce::String CollectionInfo::id() const { return get (CollectionInfoFields::id).toString(); }
juce::String CollectionInfo::collectionId() const { return id(); }
// Changes `id` alone. The collectionId property follows when the node is next wrapped in a record
// or setCollectionId() is called.
void CollectionInfo::setId (const juce::String& newId) { set (CollectionInfoFields::id, newId); }

// Keeps both ID properties equal; an empty ID changes nothing. The unforced update at the end
// fills in a missing unique ID but keeps an existing one, even though the new ID would give
// another hash.
void CollectionInfo::setCollectionId (const juce::String& newId)
{
    if (newId.isEmpty())
        return;

    set (CollectionInfoFields::collectionId, newId);
    set (CollectionInfoFields::id, newId);
    updateUniqueId (false);
}

juce::int64 CollectionInfo::uniqueId() const { return (juce::int64) get (CollectionInfoFields::uniqueId, 0); }
void CollectionInfo::setUniqueId (juce::int64 value) { set (CollectionInfoFields::uniqueId, value); }

// Multiplies by 31 and adds each character's code point: "ab" gives 97 * 31 + 98 = 3105. Empty
// text gives 0, which updateUniqueId() reads as "no ID".
juce::int64 CollectionInfo::hashNodeString (const juce::String& text)
{
    juce::int32 h = 0;

    // The arithmetic is unsigned because signed overflow is undefined. The cast back to 32 bits
    // with a sign means that long strings can give negative IDs; changing either width would
    // change the IDs already stored.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        h = (juce::int32) ((juce::uint32) h * 31u + (juce::uint32) p.getAndAdvance());

    return (juce::int64) h;
}

// Joins the IDs from this node upwards, each followed by "|", and ends with the root ID. For "b"
// inside "a" that is "b|a|", the root ID and "|". A node without a parent gives an empty string,
// whatever its own ID.
juce::String CollectionInfo::nodeString() const
{
    if (! tree.isValid() || ! tree.getParent().isValid())
        return {};

    juce::String result, lastId;

    for (auto node = tree; node.isValid(); node = node.getParent())
    {
        lastId = node.getProperty (juce::Identifier (CollectionInfoFields::id)).toString();

        // A node without an ID ends the walk. If that is this node itself the result stays empty;
        // if it is an ancestor, the root ID is added below in its place.
        if (lastId.isEmpty())
            break;

        result << lastId << "|";
    }

    // When the walk ended at the root node its ID is already there and must not be added twice.
    if (result.isNotEmpty() && lastId != CollectionInfoConstants::sectionIdRoot)
        result << CollectionInfoConstants::sectionIdRoot << "|";

    return result;
}

// Returns the unique ID that holds after the call. Without `force` an existing ID is kept; with
// it, the ID is replaced when the node's position gives a different hash.
juce::int64 CollectionInfo::updateUniqueId (bool force)
{
    const auto h = hashNodeString (nodeString());
    const auto current = uniqueId();

    // A hash of 0 means that the node is detached or has no ID, so even a forced update keeps the
    // old value.
    if (current != 0 && (! force || h == 0 || h == current))
        return current;

    if (current == 0 && h == 0)
        return 0;

    if (tree.isValid() && tree.getParent().isValid())
    {
        setUniqueId (h);
        return h;
    }

    return current;
}

// Computes the unique ID a child would have under this node, without needing the child to exist.
// For child "c" in "b" in "a" the text starts "c|b|a|", just as the child's own nodeString()
// would.
juce::int64 CollectionInfo::getNodeIdForChildInParent (const juce::String& childId)
{
    auto s = childId + "|" + nodeString();
    const auto rootSuffix = CollectionInfoConstants::sectionIdRoot + "|";

    // The root node has an empty nodeString(), so its child starts as "c|" and needs the root ID
    // added. Deeper nodes bring it along already.
    if (childId.isNotEmpty() && ! s.endsWith (rootSuffix))
        s << rootSuffix;

    return hashNodeString (s);
}

// Children ======================================================================
juce::StringArray CollectionInfo::childIds() const
{
    return InfoParser::getArrayProperty (CollectionInfoFields::children, tree);
}

void CollectionInfo::setChildIds (const juce::StringArray& ids) { set (CollectionInfoFields::children, InfoParser::toVarArray (ids)); }

// Rebuilds both child lists from the child nodes, in node order, so that the same index in each
// means the same child. Only direct children are listed.
void CollectionInfo::updateChildIds()
{
    juce::StringArray ids;
    for (const auto& child : tree)
        ids.add (child.getProperty (juce::Identifier (CollectionInfoFields::id)).toString());

    setChildIds (ids);
    updateChildUniqueIds();
}

void CollectionInfo::updateChildUniqueIds()
{
    juce::StringArray ids;
    // The hash is computed afresh from the child's present position, not read from its stored
    // unique ID. It is kept as decimal text, which childUniqueIds() turns back into numbers.
    for (const auto& child : tree)
        ids.add (juce::String (hashNodeString (CollectionInfo (child).nodeString())));

    set (CollectionInfoFields::childUniqueIds, InfoParser::toVarArray (ids));
}

juce::Array<juce::int64> CollectionInfo::childUniqueIds() const
{
    juce::Array<juce::int64> result;
    // The local keeps the var alive while the loop uses the array inside it. A missing property
    // isn't an array and gives an empty result.
    auto value = get (CollectionInfoFields::childUniqueIds);

    if (auto* elements = value.getArray())
        for (auto& element : *elements)
            result.add (element.toString().getLargeIntValue());

    return result;
}

// Searches depth first, testing a child before its descendants, and returns the first match if an
// ID occurs twice. The parent itself isn't tested.
juce::ValueTree CollectionInfo::findChildTreeById (const juce::ValueTree& parent, const juce::String& childId)
{
    for (const auto& child : parent)
    {
        if (child.getProperty (juce::Identifier (CollectionInfoFields::id)).toString() == childId)
            return child;

        auto found = findChildTreeById (child, childId);

        if (found.isValid())
            return found;
    }

    return {};
}

CollectionInfo CollectionInfo::getChildCollectionById (const juce::String& childId) const
{
    if (collectionId() == childId)
        return *this;

    // With no match this wraps an invalid tree, so its getters return their fallbacks and its
    // setters do nothing.
    return CollectionInfo (findChildTreeById (tree, childId));
}

// Compares stored unique IDs, this node first and then depth first. Asking for 0 matches the first
// node that has no unique ID yet.
CollectionInfo CollectionInfo::getChildCollectionByUniqueId (juce::int64 wanted)
{
    if (uniqueId() == wanted)
        return *this;

    for (const auto& child : tree)
    {
        CollectionInfo record (child);

        if (record.uniqueId() == wanted)
            return record;

        auto found = record.getChildCollectionByUniqueId (wanted);

        // A failed search returns a new record, whose unique ID is 0, so the ID has to be compared
        // to tell a match from a miss.
        if (found.uniqueId() == wanted)
            return found;
    }

    // Unlike the miss in getChildCollectionById(), this is a valid, detached record with default
    // values and an empty ID.
    return CollectionInfo();
}

// Search scope ==================================================================
bool CollectionInfo::isSearched() const { return (bool) get (CollectionInfoFields::searchedProperty, true); }
void CollectionInfo::setSearched (bool searched) { set (CollectionInfoFields::searchedProperty, searched); }

void CollectionInfo::setSearchedRecursive (bool searched)
{
    setSearched (searched);

    for (const auto& child : tree)
        CollectionInfo (child).setSearchedRecursive (searched);
}

// Lists this node before its descendants. Each node is judged by its own flag, so a searched child
// is found below an unsearched parent.
juce::Array<CollectionInfo> CollectionInfo::getSearchedCollections() const
{
    juce::Array<CollectionInfo> result;

    if (isSearched())
        result.add (*this);

    for (const auto& child : tree)
        result.addArray (CollectionInfo (child).getSearchedCollections());

    return result;
}

juce::Array<CollectionInfo> CollectionInfo::getUnsearchedCollections() const
{
    juce::Array<CollectionInfo> result;
    const auto ownId = id();

    // Not the exact opposite of getSearchedCollections(): headings, the root and nodes without an
    // ID are left out. Their children are still visited below.
    if (ownId.isNotEmpty() && ! isSearched() && ! isHeading() && ownId != CollectionInfoConstants::sectionIdRoot)
        result.add (*this);

    for (const auto& child : tree)
        result.addArray (CollectionInfo (child).getUnsearchedCollections());

    return result;
}

// Permissions ===================================================================
int CollectionInfo::access() const { return (int) get (CollectionInfoFields::access, (int) CollectionInfoFields::owner); }
void CollectionInfo::setAccess (int level) { set (CollectionInfoFields::access, level); }

juce::String CollectionInfo::permissionKey (CollectionInfoFields::AccessPermission level, ShareInfoFields::PermissionType type)
{
    // Types numbered 2 and up use the team lists, so the numeric values of PermissionType matter
    // here.
    const bool team = (int) type >= 2;

    switch (level)
    {
        case CollectionInfoFields::reader: return team ? CollectionInfoFields::teamReaders : CollectionInfoFields::readers;
        case CollectionInfoFields::writer: return team ? CollectionInfoFields::teamWriters : CollectionInfoFields::writers;
        case CollectionInfoFields::admin: return team ? CollectionInfoFields::teamAdmins : CollectionInfoFields::admins;
        // The owner has one key for users and teams alike.
        case CollectionInfoFields::owner: return ShareInfoFields::ownerId;
        case CollectionInfoFields::none:
        default: return {};
    }
}

juce::StringArray CollectionInfo::getPermissions (CollectionInfoFields::AccessPermission level, ShareInfoFields::PermissionType type) const
{
    auto key = permissionKey (level, type);
    // `none` has no key and therefore gives an empty list.
    return key.isEmpty() ? juce::StringArray() : InfoParser::getArrayProperty (key, tree);
}

// Replaces the stored list; members already there aren't merged in.
void CollectionInfo::setList (CollectionInfoFields::AccessPermission level, const juce::StringArray& members, ShareInfoFields::PermissionType type)
{
    set (permissionKey (level, type), InfoParser::toVarArray (members));

    // `both` writes the members a second time, to the list that `user` selects.
    if (type == ShareInfoFields::both)
        set (permissionKey (level, ShareInfoFields::user), InfoParser::toVarArray (members));
}

void CollectionInfo::setReaders (juce::StringArray members, ShareInfoFields::PermissionType type) { setList (CollectionInfoFields::reader, members, type); }
void CollectionInfo::setWriters (juce::StringArray members, ShareInfoFields::PermissionType type) { setList (CollectionInfoFields::writer, members, type); }
void CollectionInfo::setAdmins (juce::StringArray members, ShareInfoFields::PermissionType type) { setList (CollectionInfoFields::admin, members, type); }

int CollectionInfo::getTeamAccess() const { return (int) get (CollectionInfoFields::teamAccess, 0); }
void CollectionInfo::setTeamAccess (CollectionInfoFields::AccessPermission level) { set (CollectionInfoFields::teamAccess, (int) level); }
bool CollectionInfo::isShared() const { return (bool) get (CollectionInfoFields::isSharedProperty, false); }
void CollectionInfo::setIsShared (bool shared) { set (CollectionInfoFields::isSharedProperty, shared); }

// Appearance ====================================================================
juce::String CollectionInfo::icon() const { return get (CollectionInfoFields::icon).toString(); }
void CollectionInfo::setIcon (const juce::String& identifier) { set (CollectionInfoFields::icon, identifier); }
juce::String CollectionInfo::colour() const { return get (CollectionInfoFields::iconColour, "0x10000001").toString(); }
void CollectionInfo::setColour (const juce::String& text) { set (CollectionInfoFields::iconColour, text); }

// An empty or default identifier gives the stack icon and the watched one the folder icon. Any
// other becomes a file name: "drum" gives "icons/custom-collections/drum.svg".
juce::String CollectionInfo::iconPath() const
{
    const auto current = icon();

    if (current.isEmpty() || current == CollectionInfoConstants::iconIdentifierDefault)
        return "icons/Collection_Stack.svg";

    if (current == CollectionInfoConstants::iconIdentifierWatched)
        return "icons/Folder_Icon.svg";

    return "icons/custom-collections/" + current + ".svg";
}

juce::String CollectionInfo::getWatchedPath() const { return get (CollectionInfoFields::watchedPath).toString(); }

// Also replaces the icon, so a custom icon has to be set after this call. An empty path brings
// back the default icon.
void CollectionInfo::setWatchedPath (const juce::String& path)
{
    set (CollectionInfoFields::watchedPath, path);
    setIcon (path.isNotEmpty() ? CollectionInfoConstants::iconIdentifierWatched : CollectionInfoConstants::iconIdentifierDefault);
}

bool CollectionInfo::isHeading() const { return (bool) get (CollectionInfoFields::isHeadingProperty, false); }
void CollectionInfo::setIsHeading (bool heading) { set (CollectionInfoFields::isHeadingProperty, heading); }
void CollectionInfo::setExpanded (bool expanded) { set (CollectionInfoFields::expandedProperty, expanded); }
void CollectionInfo::setTargeted (bool targeted) { set (CollectionInfoFields::targetedProperty, targeted); }
bool CollectionInfo::isSystemCollection() const { return userId() == CollectionInfoFields::systemCollectionUserId; }
bool CollectionInfo::isSubscriptionProduct() const { return (bool) get (CollectionInfoFields::isSubscriptionProduct, false); }
void CollectionInfo::setIsSubscriptionProduct (bool isProduct) { set (CollectionInfoFields::isSubscriptionProduct, isProduct); }
// ValueTree tells its listeners only when a value really changes, so a fresh UUID is written each
// time.
void CollectionInfo::triggerValueTreeListeners() { set (CollectionInfoFields::triggerListeners, juce::Uuid().toString()); }

// Plain properties ==============================================================
juce::String CollectionInfo::name() const { return get (CollectionInfoFields::name).toString(); }
void CollectionInfo::setName (const juce::String& text) { set (CollectionInfoFields::name, text); }
juce::String CollectionInfo::description() const { return get (CollectionInfoFields::description).toString(); }
void CollectionInfo::setDescription (const juce::String& text) { set (CollectionInfoFields::description, text); }
juce::String CollectionInfo::url() const { return get (CollectionInfoFields::url).toString(); }
void CollectionInfo::setUrl (const juce::String& text) { set (CollectionInfoFields::url, text); }
juce::String CollectionInfo::imageUrl() const { return get (CollectionInfoFields::imageUrl).toString(); }
void CollectionInfo::setImageUrl (const juce::String& text) { set (CollectionInfoFields::imageUrl, text); }
juce::String CollectionInfo::iconUrl() const { return get (CollectionInfoFields::iconUrl).toString(); }
void CollectionInfo::setIconUrl (const juce::String& text) { set (CollectionInfoFields::iconUrl, text); }
juce::String CollectionInfo::sourceId() const { return get (CollectionInfoFields::sourceId).toString(); }
void CollectionInfo::setSourceId (const juce::String& text) { set (CollectionInfoFields::sourceId, text); }
juce::String CollectionInfo::userId() const { return get (CollectionInfoFields::userId).toString(); }
// This ID also decides isSystemCollection().
void CollectionInfo::setUserId (const juce::String& text) { set (CollectionInfoFields::userId, text); }
juce::int64 CollectionInfo::version() const { return (juce::int64) get (CollectionInfoFields::versionProperty, 0); }
void CollectionInfo::setVersion (juce::int64 newVersion) { set (CollectionInfoFields::versionProperty, newVersion); }
// A record without the property reads as state 0.
int CollectionInfo::getSyncState() const { return (int) get (CollectionInfoFields::syncStateProperty, 0); }
void CollectionInfo::setSyncState (int state) { set (CollectionInfoFields::syncStateProperty, state); }
