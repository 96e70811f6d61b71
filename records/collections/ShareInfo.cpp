/*
 * Keeps who may use a collection as properties of one value tree, and turns that tree into the
 * JSON of a share request. A reply is parsed into the tree once, in the constructor; after that
 * the getters read the tree afresh and the setters replace whole lists in it, so nothing is
 * cached. Permission edits therefore read a list, change the copy and write it back. The property
 * names of the lists come from CollectionInfo::permissionKey, which readers and writers of a list
 * must both use to meet at the same property.
 */
#include "ShareInfo.h"

#include "CollectionInfo.h"
#include "InfoParser.h"

ShareInfo::ShareInfo() : tree (juce::Identifier (ShareInfoFields::shareType)) {}

ShareInfo::ShareInfo (const juce::var& json)
    : tree (InfoParser::jsonToValueTree (json, ShareInfoFields::shareType, nullptr))
{
    if (collectionId().isEmpty())
        setCollectionId (tree.getProperty ("id").toString());

    // Reads the original JSON, because in the tree the nested object has already become a child
    // tree. Without a members object the id and name properties stay unset, and getMembers returns
    // an empty set.
    InfoParser::splitMembers (json.getProperty (juce::Identifier (ShareInfoFields::members), {}), tree,
                              juce::Identifier (ShareInfoFields::memberIds), juce::Identifier (ShareInfoFields::memberNames), nullptr);
}

juce::String ShareInfo::collectionId() const { return tree.getProperty (juce::Identifier (ShareInfoFields::collectionId)).toString(); }
void ShareInfo::setCollectionId (const juce::String& id) { tree.setProperty (juce::Identifier (ShareInfoFields::collectionId), id, undoManager); }
bool ShareInfo::overwrite() const { return (bool) tree.getProperty (juce::Identifier (ShareInfoFields::overwrite), false); }
void ShareInfo::setOverwrite (bool value) { tree.setProperty (juce::Identifier (ShareInfoFields::overwrite), value, undoManager); }
juce::String ShareInfo::getOwner() const { return tree.getProperty (juce::Identifier (ShareInfoFields::ownerId)).toString(); }
int ShareInfo::getTeamAccess() const { return (int) tree.getProperty (juce::Identifier (ShareInfoFields::teamAccess), 0); }
void ShareInfo::setTeamAccess (CollectionInfoFields::AccessPermission level) { tree.setProperty (juce::Identifier (ShareInfoFields::teamAccess), (int) level, undoManager); }
bool ShareInfo::isShared() const { return (bool) tree.getProperty (juce::Identifier (ShareInfoFields::isShared), false); }

// Reads exactly one list. `both` has the value 4 and so falls in the team range (2 and above),
// which means it yields the team list alone here; getList does the merging. A level without a key
// gives an empty list, which also avoids making an Identifier from an empty text.
juce::StringArray ShareInfo::getPermissions (CollectionInfoFields::AccessPermission level, ShareInfoFields::PermissionType type) const
{
    auto key = CollectionInfo::permissionKey (level, type);
    return key.isEmpty() ? juce::StringArray() : InfoParser::getArrayProperty (key, tree);
}

juce::StringArray ShareInfo::getList (CollectionInfoFields::AccessPermission level, ShareInfoFields::PermissionType type) const
{
    if (type != ShareInfoFields::both)
        return getPermissions (level, type);

    // Users come first, then teams. Nothing is filtered, so an id found in both lists appears
    // twice.
    auto list = getPermissions (level, ShareInfoFields::user);
    list.addArray (getPermissions (level, ShareInfoFields::team));
    return list;
}

juce::StringArray ShareInfo::getReaders (ShareInfoFields::PermissionType type) const { return getList (CollectionInfoFields::reader, type); }
juce::StringArray ShareInfo::getWriters (ShareInfoFields::PermissionType type) const { return getList (CollectionInfoFields::writer, type); }
juce::StringArray ShareInfo::getAdmins (ShareInfoFields::PermissionType type) const { return getList (CollectionInfoFields::admin, type); }

// Replaces the stored list instead of adding to it. The level must be one that has a member list:
// reader, writer or admin.
void ShareInfo::setList (CollectionInfoFields::AccessPermission level, const juce::StringArray& members, ShareInfoFields::PermissionType type)
{
    tree.setProperty (juce::Identifier (CollectionInfo::permissionKey (level, type)), InfoParser::toVarArray (members), undoManager);

    // For `both` the write above went to the team key, so the user key needs its own write of the
    // same list.
    if (type == ShareInfoFields::both)
        tree.setProperty (juce::Identifier (CollectionInfo::permissionKey (level, ShareInfoFields::user)), InfoParser::toVarArray (members), undoManager);
}

void ShareInfo::setReaders (juce::StringArray members, ShareInfoFields::PermissionType type) { setList (CollectionInfoFields::reader, members, type); }
void ShareInfo::setWriters (juce::StringArray members, ShareInfoFields::PermissionType type) { setList (CollectionInfoFields::writer, members, type); }
void ShareInfo::setAdmins (juce::StringArray members, ShareInfoFields::PermissionType type) { setList (CollectionInfoFields::admin, members, type); }

// Adds to the list of one level and leaves the other lists alone, so a member can stand on several
// lists; setPermission is the call that moves a member. The type decides which lists are read and
// written.
void ShareInfo::addPermission (juce::String member, CollectionInfoFields::AccessPermission level, ShareInfoFields::PermissionType type)
{
    auto readers = getReaders (type);
    auto writers = getWriters (type);
    auto admins = getAdmins (type);

    switch (level)
    {
        // Takes the member off all three lists of this type. The owner property is not touched.
        case CollectionInfoFields::none:
            readers.removeString (member);
            writers.removeString (member);
            admins.removeString (member);
            setReaders (readers, type);
            setWriters (writers, type);
            setAdmins (admins, type);
            break;

        case CollectionInfoFields::reader:
            // Skipping a member already listed keeps repeated calls from adding duplicates. The
            // comparison is case-sensitive.
            if (! readers.contains (member))
            {
                readers.add (member);
                setReaders (readers, type);
            }
            break;

        case CollectionInfoFields::writer:
            if (! writers.contains (member))
            {
                writers.add (member);
                setWriters (writers, type);
            }
            break;

        case CollectionInfoFields::admin:
            if (! admins.contains (member))
            {
                admins.add (member);
                setAdmins (admins, type);
            }
            break;

        // There is one owner property, so this replaces the previous owner, and the type plays no
        // part.
        case CollectionInfoFields::owner:
            tree.setProperty (juce::Identifier (ShareInfoFields::ownerId), member, undoManager);
            break;

        default:
            break;
    }
}

void ShareInfo::setPermission (juce::String member, CollectionInfoFields::AccessPermission level, ShareInfoFields::PermissionType type)
{
    // Clearing first leaves the member on one list at most: moving a reader to writer removes the
    // id from the readers, then adds it to the writers. Tree listeners may be called between the
    // two steps and see the member on no list. Lists of the other type are not cleared.
    addPermission (member, CollectionInfoFields::none, type);
    addPermission (member, level, type);
}

juce::NamedValueSet ShareInfo::getMembers() const
{
    const auto ids = InfoParser::getArrayProperty (ShareInfoFields::memberIds, tree);
    const auto names = InfoParser::getArrayProperty (ShareInfoFields::memberNames, tree);
    juce::NamedValueSet members;

    for (auto& memberId : ids)
    {
        // An empty text cannot serve as an Identifier.
        if (memberId.isEmpty())
            continue;

        // The position links an id to its name. When the name list is shorter the name is empty:
        // ids [a, b] with names [Ana] give a = Ana and b = "". A repeated id takes the name at its
        // first position.
        const auto position = ids.indexOf (memberId);
        members.set (juce::Identifier (memberId), position < names.size() ? names[position] : juce::String());
    }

    return members;
}

juce::var ShareInfo::toJson (bool includeMembers) const
{
    using namespace CollectionInfoFields;
    auto* object = new juce::DynamicObject();
    juce::var result (object);

    auto list = [] (const juce::StringArray& s) { return InfoParser::toVarArray (s); };

    object->setProperty ("collectionId", collectionId());
    object->setProperty ("overwrite", overwrite());
    // User and team lists go out under separate keys, hence getPermissions with a fixed type and
    // not the merging getters. An empty list is sent as an empty array, so the key is present
    // either way.
    object->setProperty ("readers", list (getPermissions (reader, ShareInfoFields::user)));
    object->setProperty ("writers", list (getPermissions (writer, ShareInfoFields::user)));
    object->setProperty ("admins", list (getPermissions (admin, ShareInfoFields::user)));
    object->setProperty ("ownerId", getOwner());
    object->setProperty ("teamReaders", list (getPermissions (reader, ShareInfoFields::team)));
    object->setProperty ("teamWriters", list (getPermissions (writer, ShareInfoFields::team)));
    object->setProperty ("teamAdmins", list (getPermissions (admin, ShareInfoFields::team)));
    object->setProperty ("teamAccess", getTeamAccess());

    if (includeMembers)
    {
        auto* members = new juce::DynamicObject();
        for (auto& member : getMembers())
            members->setProperty (member.name, member.value);
        object->setProperty ("members", juce::var (members));
    }

    return result;
}
