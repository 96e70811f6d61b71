/*
 * Exercises the records that describe collections, their sharing rights and their history entries,
 * and the conversion between JSON and the value trees behind them. The records are thin handles on
 * juce::ValueTree nodes, so a test links nodes through getTree() and then sees the change through
 * another handle on the same node. Unique ids come from hashing a node's id path, which makes the
 * parent links matter to many expectations. Permission and member data live in tree properties
 * that the getters turn into lists or maps.
 */
#include "DatabaseFieldNames.h"
#include "collections/CollectionInfo.h"
#include "collections/HistoryInfo.h"
#include "collections/InfoParser.h"
#include "collections/ShareInfo.h"
#include "sound/MarlSound.h"

#include <gtest/gtest.h>

namespace
{
using namespace CollectionInfoFields;
using ShareInfoFields::PermissionType;

CollectionInfo makeNode (const juce::String& id)
{
    CollectionInfo c;
    c.setCollectionId (id);
    return c;
}

// Passing true prints the JSON on one line, so expected strings must match in spacing and in
// property order too.
juce::String json (const juce::var& v) { return juce::JSON::toString (v, true); }
} // namespace

TEST (CollectionInfo, UniqueIdsHashTheIdPathByCodePoint)
{
    // The path runs from the node up to the root, with a bar after each id. Results stay in the
    // signed 32-bit range although the type is 64 bits wide, so negative ids such as -374009502
    // are normal.
    const std::pair<const char*, juce::int64> cases[] = {
        { "abc|myc|mongoRootCollection|", 1666211015 },
        { "myc|mongoRootCollection|", 1956886125 },
        { "stc|mongoRootCollection|", -374009502 },
        { "", 0 },
    };
    for (auto& [text, hash] : cases)
        EXPECT_EQ (CollectionInfo::hashNodeString (text), hash) << text;

    // The two bytes c3 a9 are one character in UTF-8. Hashing bytes instead of code points would
    // give another id for non-ASCII names.
    EXPECT_EQ (CollectionInfo::hashNodeString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9|mongoRootCollection|"))), -2138562309);
}

TEST (CollectionInfo, IdPathsAndUniqueIdsFollowTheTree)
{
    auto root = makeNode (CollectionInfoConstants::sectionIdRoot);
    auto myc = makeNode ("myc");
    root.getTree().appendChild (myc.getTree(), nullptr);
    auto abc = makeNode ("abc");
    myc.getTree().appendChild (abc.getTree(), nullptr);

    // The root's own path is empty and hashes to 0, yet paths of nodes below it end in
    // mongoRootCollection.
    EXPECT_EQ (root.nodeString(), "");
    EXPECT_EQ (root.updateUniqueId (true), 0);
    EXPECT_EQ (CollectionInfo (myc.getTree()).uniqueId(), 1956886125);
    EXPECT_EQ (abc.nodeString(), "abc|myc|mongoRootCollection|");
    EXPECT_EQ (CollectionInfo (abc.getTree()).uniqueId(), 1666211015);
    EXPECT_EQ (myc.getNodeIdForChildInParent ("abc"), 1666211015);

    // the same collection under a detached section
    auto detached = makeNode ("myc");
    auto child = makeNode ("abc");
    detached.getTree().appendChild (child.getTree(), nullptr);
    // The path gets its root part even though the parent hangs under no root, so the id equals
    // that of the same collection in the full tree.
    EXPECT_EQ (CollectionInfo (child.getTree()).uniqueId(), 1666211015);
    // Asked through a parent that is itself detached, the path leaves out that parent's id:
    // abc|mongoRootCollection| and not abc|myc|mongoRootCollection|. The same call on the attached
    // myc above gave the full path.
    EXPECT_EQ (detached.getNodeIdForChildInParent ("abc"), CollectionInfo::hashNodeString ("abc|mongoRootCollection|"));

    // a move keeps the id unless forced
    auto stc = makeNode ("stc");
    root.getTree().appendChild (stc.getTree(), nullptr);
    // A tree node has one parent at a time, so abc leaves myc before it goes under stc.
    abc.getTree().getParent().removeChild (abc.getTree(), nullptr);
    stc.getTree().appendChild (abc.getTree(), nullptr);
    // Without force the stored id is answered although the path has changed. Only the forced call
    // hashes the new path.
    EXPECT_EQ (abc.updateUniqueId (false), 1666211015);
    EXPECT_EQ (abc.updateUniqueId (true), CollectionInfo::hashNodeString ("abc|stc|mongoRootCollection|"));

    auto x = makeNode ("x");
    // A parent without a collection id adds no part to the path.
    CollectionInfo emptyParent;
    emptyParent.getTree().appendChild (x.getTree(), nullptr);
    EXPECT_EQ (x.nodeString(), "x|mongoRootCollection|");
}

TEST (CollectionInfo, ChildIdsLookupsAndSearchScope)
{
    auto myc = makeNode ("myc");
    auto root = makeNode (CollectionInfoConstants::sectionIdRoot);
    root.getTree().appendChild (myc.getTree(), nullptr);
    auto a = makeNode ("a");
    auto b = makeNode ("b");
    myc.getTree().appendChild (a.getTree(), nullptr);
    myc.getTree().appendChild (b.getTree(), nullptr);
    // The id lists are refreshed after both children are in place, because the checks below read
    // them in child order.
    myc.updateChildIds();

    EXPECT_EQ (myc.childIds().joinIntoString (","), "a,b");
    auto unique = myc.childUniqueIds();
    ASSERT_EQ (unique.size(), 2);
    EXPECT_EQ (unique[0], CollectionInfo::hashNodeString ("a|myc|mongoRootCollection|"));
    EXPECT_EQ (myc.getTree().getProperty ("childUniqueIds")[1].toString(), juce::String (CollectionInfo::hashNodeString ("b|myc|mongoRootCollection|")));

    EXPECT_EQ (root.getChildCollectionById ("b").getTree(), b.getTree());
    // The search by id includes the node it starts from.
    EXPECT_EQ (root.getChildCollectionById (CollectionInfoConstants::sectionIdRoot).getTree(), root.getTree());
    EXPECT_FALSE (root.getChildCollectionById ("nope").isValid());
    EXPECT_EQ (root.getChildCollectionByUniqueId (unique[1]).getTree(), b.getTree());
    // An unknown unique id gives a record with id 0 and no parent. The root also answers 0, so the
    // id alone does not tell a miss from the root.
    auto missing = root.getChildCollectionByUniqueId (42);
    EXPECT_EQ (missing.uniqueId(), 0);
    EXPECT_FALSE (missing.getTree().getParent().isValid());

    myc.setSearched (false);
    // The tree has four nodes: root, myc, a and b. Switching off myc alone leaves three searched
    // and one unsearched, so the flag does not spread to children by itself.
    EXPECT_EQ (root.getSearchedCollections().size(), 3);
    EXPECT_EQ (root.getUnsearchedCollections().size(), 1);
    root.setSearchedRecursive (false);
    EXPECT_EQ (root.getUnsearchedCollections().size(), 3); // never the root
    myc.setIsHeading (true);
    // A heading drops out of the unsearched list, which leaves a and b.
    EXPECT_EQ (root.getUnsearchedCollections().size(), 2);
}

TEST (CollectionInfo, IdSettersAndCopies)
{
    auto tree = InfoParser::jsonToValueTree (juce::JSON::parse (R"({"id":"x","name":"N"})"), "collections", nullptr);
    CollectionInfo fromJson (juce::JSON::parse (R"({"id":"x","name":"N"})"));
    EXPECT_FALSE (fromJson.getTree().hasProperty ("userLibId"));
    // Copying is not free of side effects: the source had no userLibId a line earlier and has x
    // afterwards.
    CollectionInfo copy (fromJson);
    EXPECT_EQ (fromJson.getTree().getProperty ("userLibId").toString(), "x");

    // An empty value is ignored by setCollectionId but accepted by setId, which clears the id and
    // leaves userLibId alone.
    copy.setCollectionId ({});
    EXPECT_EQ (copy.id(), "x");
    copy.setId ({});
    EXPECT_EQ (copy.id(), "");
    EXPECT_EQ (copy.getTree().getProperty ("userLibId").toString(), "x");
    juce::ignoreUnused (tree);
}

TEST (CollectionInfo, PermissionListsIconsAndDefaults)
{
    CollectionInfo c;
    // The type both stores the same names in the user list and in the team list.
    c.setReaders ({ "u1", "u2" }, ShareInfoFields::both);
    EXPECT_EQ (c.getPermissions (reader, ShareInfoFields::user).joinIntoString (","), "u1,u2");
    EXPECT_EQ (c.getPermissions (reader, ShareInfoFields::team).joinIntoString (","), "u1,u2");
    c.getTree().setProperty ("ownerId", "me", nullptr);
    // The owner sits in the ownerId property and is not reported as a permission list.
    EXPECT_TRUE (c.getPermissions (owner, ShareInfoFields::user).isEmpty());
    EXPECT_EQ (c.access(), 4);

    // Wrapping a plain tree skips the defaults of a new record, so the getters must supply
    // fallbacks. icon() stays empty while iconPath() still names a usable picture.
    CollectionInfo bare { juce::ValueTree ("collections") };
    EXPECT_EQ (bare.colour(), "0x10000001");
    EXPECT_EQ (bare.icon(), "");
    EXPECT_EQ (bare.iconPath(), "icons/Collection_Stack.svg");
    bare.setIcon ("Waves");
    EXPECT_EQ (bare.iconPath(), "icons/custom-collections/Waves.svg");
    bare.setWatchedPath ("/sounds");
    // A watched path takes precedence over the chosen icon.
    EXPECT_EQ (bare.iconPath(), "icons/Folder_Icon.svg");
    bare.setWatchedPath ({});
    // Clearing the watched path resets the icon to the default. The earlier choice, Waves, does
    // not come back.
    EXPECT_EQ (bare.icon(), "Collection_Stack");

    bare.setUserId ("system");
    EXPECT_TRUE (bare.isSystemCollection());
    EXPECT_TRUE (bare.isSearched());
}

TEST (CollectionInfo, JsonConstructorSplitsMembersAndBuildsChildren)
{
    CollectionInfo c (juce::JSON::parse (R"({"id":"p","members":{"u1":"Ann","u2":"Bob"},
        "collections":[{"id":"c1"},{"id":"c2","collections":[{"id":"c3"}]}]})"));
    EXPECT_EQ (c.getTree().getNumChildren(), 2);
    EXPECT_EQ (c.getTree().getChild (1).getChild (0).getProperty ("id").toString(), "c3");
    // The members object is split into two parallel lists, where the same index gives the id and
    // the name of one person. The object itself stays as a property.
    EXPECT_EQ (InfoParser::getArrayProperty ("memberIds", c.getTree()).joinIntoString (","), "u1,u2");
    EXPECT_EQ (InfoParser::getArrayProperty ("memberNames", c.getTree()).joinIntoString (","), "Ann,Bob");
    EXPECT_TRUE (c.getTree().getProperty ("members").isObject());

    auto treeJson = InfoParser::valueTreeToTreeJson (c.getTree(), "Tree", nullptr);
    // The caller's name, Tree, is used for the first level of children only, and deeper levels are
    // called nodes. A node without children gets no array at all, as the next check shows.
    EXPECT_EQ (json (treeJson), R"({"id": "p", "Tree": [{"id": "c1"}, {"id": "c2", "nodes": [{"id": "c3"}]}]})");
    EXPECT_EQ (json (InfoParser::valueTreeToTreeJson (c.getTree().getChild (0), "Tree", nullptr)), R"({"id": "c1"})");
    // JSON that is not an object gives a tree without properties.
    EXPECT_EQ (InfoParser::jsonToValueTree ("text", "x", nullptr).getNumProperties(), 0);
}

TEST (ShareInfo, CollectionIdFallsBackToId)
{
    EXPECT_EQ (ShareInfo (juce::JSON::parse (R"({"id":"x"})")).collectionId(), "x");
    ShareInfo none (juce::JSON::parse ("{}"));
    EXPECT_EQ (none.collectionId(), "");
    // With neither id present, the property is still written, as an empty string.
    EXPECT_TRUE (none.getTree().hasProperty ("collectionId"));
    ShareInfo withMembers (juce::JSON::parse (R"({"collectionId":"c","members":{"u1":"Ann"}})"));
    // Here members becomes a child tree, whereas CollectionInfo keeps it as an object property.
    EXPECT_EQ (withMembers.getTree().getChildWithName ("members").isValid(), true);
    EXPECT_EQ (withMembers.getMembers()["u1"].toString(), "Ann");
}

TEST (ShareInfo, PermissionEdits)
{
    ShareInfo s;
    s.setReaders ({ "m" }, ShareInfoFields::user);
    s.setReaders ({ "t" }, ShareInfoFields::team);
    // setPermission moves a name: m leaves the user readers and joins the user writers.
    s.setPermission ("m", writer, ShareInfoFields::user);
    EXPECT_TRUE (s.getReaders (ShareInfoFields::user).isEmpty());
    EXPECT_EQ (s.getWriters (ShareInfoFields::user).joinIntoString (","), "m");

    s.addPermission ("m", reader, ShareInfoFields::user);
    s.addPermission ("m", reader, ShareInfoFields::user);
    // Adding m twice leaves one entry, while M counts as another name because the comparison is
    // case-sensitive.
    s.addPermission ("M", reader, ShareInfoFields::user);
    EXPECT_EQ (s.getReaders (ShareInfoFields::user).joinIntoString (","), "m,M");

    // Setting none takes the name out of readers and writers alike, but touches only the given
    // type, so team reader t remains.
    s.setPermission ("m", none, ShareInfoFields::user);
    EXPECT_EQ (s.getReaders (ShareInfoFields::user).joinIntoString (","), "M");
    EXPECT_TRUE (s.getWriters (ShareInfoFields::user).isEmpty());
    EXPECT_EQ (s.getReaders (ShareInfoFields::team).joinIntoString (","), "t");

    // Making someone owner fills the owner field and removes the name from the readers.
    s.setPermission ("M", owner, ShareInfoFields::user);
    EXPECT_EQ (s.getOwner(), "M");
    EXPECT_TRUE (s.getReaders (ShareInfoFields::user).isEmpty());
}

TEST (ShareInfo, BothTypeReadsUserThenTeamAndWritesBoth)
{
    ShareInfo s;
    s.setReaders ({ "a" }, ShareInfoFields::user);
    s.setReaders ({ "b", "a" }, ShareInfoFields::team);
    // The two lists are joined without removing duplicates: a, then b,a gives a,b,a.
    EXPECT_EQ (s.getReaders (ShareInfoFields::both).joinIntoString (","), "a,b,a");
    // Adding with type both reads the joined list, appends c and writes the result to both types.
    // The user list therefore grows from a to a,b,a,c and not to a,c.
    s.addPermission ("c", reader, ShareInfoFields::both);
    EXPECT_EQ (s.getReaders (ShareInfoFields::user).joinIntoString (","), "a,b,a,c");
    EXPECT_EQ (s.getReaders (ShareInfoFields::team).joinIntoString (","), "a,b,a,c");
}

TEST (ShareInfo, MembersAndJson)
{
    ShareInfo s;
    s.getTree().setProperty ("memberIds", juce::Array<juce::var> { "u1", "u2" }, nullptr);
    s.getTree().setProperty ("memberNames", juce::Array<juce::var> { "Ann" }, nullptr);
    auto members = s.getMembers();
    EXPECT_EQ (members["u1"].toString(), "Ann");
    // Ids and names pair up by index, and an id beyond the end of the names gets an empty one.
    EXPECT_EQ (members["u2"].toString(), "");

    s.getTree().setProperty ("memberIds", juce::Array<juce::var> { "u1", "u1" }, nullptr);
    s.getTree().setProperty ("memberNames", juce::Array<juce::var> { "Ann", "Bob" }, nullptr);
    EXPECT_EQ (s.getMembers().size(), 1);
    // For a repeated id the first name is kept.
    EXPECT_EQ (s.getMembers()["u1"].toString(), "Ann");

    ShareInfo fresh;
    EXPECT_EQ (json (fresh.toJson (false)),
               R"({"collectionId": "", "overwrite": false, "readers": [], "writers": [], "admins": [], "ownerId": "", )"
               R"("teamReaders": [], "teamWriters": [], "teamAdmins": [], "teamAccess": 0})");
    EXPECT_TRUE (json (fresh.toJson (true)).endsWith (R"("teamAccess": 0, "members": {}})"));
}

TEST (HistoryInfo, LocalAndCloudSounds)
{
    CollectionInfo collection = makeNode ("col");

    MarlSound local;
    local.setProperty (metadata::uuid, "uuid-1");
    local.setProperty (metadata::filePath, "/x.wav");
    local.setProperty (metadata::sampleRate, 48000);
    auto history = HistoryInfo::forSound (collection, local);
    // The local sound does not list col in userLib and its action is rem. The cloud sound below
    // does list it and gets edit.
    EXPECT_EQ (history.getTree().getProperty ("action").toString(), "rem");
    auto entry = history.toMemberEntry();
    // A local sound travels inside the entry as a LocalSound object, whereas a cloud sound is
    // referred to by soundId and libraryId alone.
    EXPECT_EQ (entry["LocalSound"]["id"].toString(), "uuid-1");
    EXPECT_EQ ((int) entry["LocalSound"]["SampleRate"], 48000);
    EXPECT_FALSE (entry.hasProperty ("libraryId"));
    EXPECT_FALSE (entry.hasProperty ("collectionId"));

    MarlSound cloud;
    cloud.setProperty (metadata::soundID, "s9");
    cloud.setProperty (metadata::filePath, "Cloud");
    cloud.setProperty (metadata::libraryId, "lib");
    cloud.setProperty (metadata::userLib, juce::Array<juce::var> { "col" });
    auto cloudEntry = HistoryInfo::forSound (collection, cloud).toMemberEntry();
    EXPECT_EQ (json (cloudEntry), R"({"action": "edit", "soundId": "s9", "libraryId": "lib"})");
}
