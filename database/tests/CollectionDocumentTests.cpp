/*
 * Checks both directions between a CollectionInfo record and its BSON document: create writes the
 * record, parse reads a document back. Some tests build a record with setters or value tree nodes
 * and look at the field order, types and values written. Others hand-build documents with absent,
 * empty or wrongly typed fields to fix what parse falls back to, and the round trip sends one
 * record through both. The tests share just the two helpers below and keep records and documents
 * in memory, so no server has to run and their order does not matter.
 */
#include "CollectionDocument.h"
#include "driver/BsonBuilder.h"

#include <CollectionConstants.h>
#include <collections/CollectionInfo.h>

#include <gtest/gtest.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;

namespace
{
// Sets nothing but the ID, so whatever else a test finds in the document comes from its own
// setters or from a default.
CollectionInfo makeCollection (const juce::String& id)
{
    CollectionInfo c;
    c.setCollectionId (id);
    return c;
}

// Copies the array into standard strings in its stored order, so the comparisons below check order
// as well as content.
std::vector<std::string> strings (const bsoncxx::document::element& e)
{
    std::vector<std::string> out;
    for (const auto& s : CollectionDocument::stringArrayOf (e))
        out.push_back (s.toStdString());
    return out;
}
} // namespace

TEST (CollectionDocument, WritesEveryFieldWithItsType)
{
    auto parent = makeCollection ("myc");
    auto child = makeCollection ("abc");
    parent.getTree().appendChild (child.getTree(), nullptr);
    auto record = makeCollection ("abc");
    // Takes the record from the child's tree, which was appended to the parent above, in place of
    // the unattached one just made.
    record = CollectionInfo (child.getTree());
    record.setName ("Doors");
    record.setAccess (2);
    record.setSyncState (3);
    record.setVersion (5);
    // One user list and one team list get different IDs, so swapping users with teams, or readers
    // with writers, would show in the last two checks.
    record.setReaders ({ "r1" }, ShareInfoFields::PermissionType::user);
    record.setWriters ({ "tw" }, ShareInfoFields::PermissionType::team);

    const auto doc = CollectionDocument::create (record);
    const auto v = doc.view();
    // BSON keeps fields in the order they were appended, so walking the view gives the order in
    // which create wrote them. A field added to create must be added here at the same place, and
    // both counts of 26 raised.
    const char* order[] = { "id", "uniqueId", "name", "userLibId", "source", "url", "imageUrl", "iconUrl", "access", "children",
                            "childUniqueIds", "icon", "iconColor", "isHeading", "isShared", "description", "syncState", "version",
                            "userId", "readers", "writers", "admins", "teamReaders", "teamWriters", "teamAdmins", "teamAccess" };
    int i = 0;
    for (const auto& element : v)
    {
        // Has to be an ASSERT: a 27th field would otherwise read order[26], past the end of the
        // array.
        ASSERT_LT (i, 26);
        EXPECT_EQ (element.key(), order[i]) << i;
        ++i;
    }
    EXPECT_EQ (i, 26) << "no watchedPath without a system user";

    // The number is stored as text; parse turns it back, as with "-42" further down.
    EXPECT_EQ (v["uniqueId"].get_string(), std::to_string (record.uniqueId()));
    // The integer widths matter because parse reads access only as int32 and version only as
    // int64. Written in the other width, the value would be lost on the next read.
    EXPECT_EQ (v["access"].type(), bsoncxx::type::k_int32);
    EXPECT_EQ (v["version"].type(), bsoncxx::type::k_int64);
    EXPECT_EQ (v["isHeading"].type(), bsoncxx::type::k_bool);
    // No user ID was set, so this is a fallback made while writing. It does not make the record a
    // system record for watchedPath, as the watched path test shows.
    EXPECT_EQ (v["userId"].get_string(), "system");
    EXPECT_EQ (strings (v["readers"]), std::vector<std::string> ({ "r1" }));
    EXPECT_EQ (strings (v["teamWriters"]), std::vector<std::string> ({ "tw" }));
}

TEST (CollectionDocument, ChildrenComeFromChildNodesNotTheProperty)
{
    auto record = makeCollection ("p");
    // This ID is only in the record's own list, with no child node behind it, so it must not reach
    // the document.
    record.setChildIds ({ "ghost" });
    auto doc = CollectionDocument::create (record);
    EXPECT_TRUE (strings (doc["children"]).empty());
    EXPECT_TRUE (strings (doc["childUniqueIds"]).empty());

    auto a = makeCollection ("a");
    auto b = makeCollection ("b");
    record.getTree().appendChild (a.getTree(), nullptr);
    record.getTree().appendChild (b.getTree(), nullptr);
    doc = CollectionDocument::create (record);
    // Both arrays follow the order of the child nodes, so the same index in each means the same
    // child.
    EXPECT_EQ (strings (doc["children"]), std::vector<std::string> ({ "a", "b" }));
    EXPECT_EQ (strings (doc["childUniqueIds"]),
               std::vector<std::string> ({ std::to_string (a.uniqueId()), std::to_string (b.uniqueId()) }));
}

TEST (CollectionDocument, WatchedPathOnlyForSystemRecordsThatHaveOne)
{
    auto none = makeCollection ("x");
    none.setWatchedPath ("/Sounds");
    // A path alone is not enough: the user ID must be "system" too. The subscript gives an invalid
    // element for an absent field, which converts to false.
    EXPECT_FALSE (CollectionDocument::create (none)["watchedPath"]);

    auto system = makeCollection ("y");
    system.setUserId ("system");
    EXPECT_FALSE (CollectionDocument::create (system)["watchedPath"]);
    // A path that was set to empty differs from one never set: the field is then written, holding
    // "".
    system.setWatchedPath ("");
    // The element points into the temporary document, which lives until the comparison is done.
    // Keeping the element in a variable would leave it dangling.
    EXPECT_EQ (CollectionDocument::create (system)["watchedPath"].get_string(), "");
    system.setWatchedPath ("/Sounds");
    EXPECT_EQ (CollectionDocument::create (system)["watchedPath"].get_string(), "/Sounds");
}

TEST (CollectionDocument, ParsesIdsSourcesAndFallbacks)
{
    auto a = CollectionDocument::parse (make_document (kvp ("id", "B"), kvp ("userLibId", "A")));
    // userLibId wins over id, so "A" is taken and "B" dropped. With no access field the level is
    // 4.
    EXPECT_EQ (a.id(), "A");
    EXPECT_EQ (a.collectionId(), "A");
    EXPECT_EQ (a.access(), 4);

    auto b = CollectionDocument::parse (make_document (kvp ("id", "B"), kvp ("userLibId", ""), kvp ("source", ""), kvp ("sourceId", "col"),
                                                       kvp ("artworkUrl", "http://art"), kvp ("access", bsoncxx::types::b_int64 { 1 })));
    // An empty userLibId or source counts as absent: the ID falls back to id, the source to
    // sourceId. Likewise artworkUrl fills in for the absent imageUrl.
    EXPECT_EQ (b.id(), "B");
    EXPECT_EQ (b.sourceId(), "col");
    EXPECT_EQ (b.imageUrl(), "http://art");
    EXPECT_EQ (b.access(), 4) << "an int64 access is not read";

    auto c = CollectionDocument::parse (make_document (kvp ("userLibId", "w"), kvp ("watchedPath", "/x")));
    // A document with a watchedPath but no icon gets the folder icon; a stored icon, as in the
    // next case, is kept.
    EXPECT_EQ (c.icon(), "Folder_Icon");
    auto d = CollectionDocument::parse (make_document (kvp ("userLibId", "w"), kvp ("watchedPath", "/x"), kvp ("icon", "Custom")));
    EXPECT_EQ (d.icon(), "Custom");

    auto e = CollectionDocument::parse (make_document (kvp ("userLibId", "v"), kvp ("version", bsoncxx::types::b_int32 { 9 }),
                                                       kvp ("uniqueId", "-42"), kvp ("children", make_array ("k1", "k2")),
                                                       kvp ("childUniqueIds", make_array ("1", "2")), kvp ("isShared", true)));
    EXPECT_EQ (e.version(), 0) << "an int32 version is not read";
    EXPECT_EQ (e.uniqueId(), -42);
    EXPECT_EQ (e.childIds(), juce::StringArray ({ "k1", "k2" }));
    EXPECT_TRUE (e.isShared());

    auto root = CollectionDocument::parse (make_document (kvp ("id", "mongoRootCollection"), kvp ("userLibId", "mongoRootCollection"), kvp ("uniqueId", "77")));
    // The root collection's unique ID is 0 whatever the document says, so the stored "77" is
    // ignored.
    EXPECT_EQ (root.uniqueId(), 0);
}

TEST (CollectionDocument, RoundTrip)
{
    auto parent = makeCollection ("myc");
    auto record = makeCollection ("abc");
    parent.getTree().appendChild (record.getTree(), nullptr);
    record.updateUniqueId (true);
    record.setName ("Name");
    record.setDescription ("Desc");
    record.setUserId ("u1");
    record.setSourceId ("col");
    record.setColour ("0xff00ff00");
    record.setIsHeading (true);
    record.setIsShared (true);
    // Larger than a 32-bit integer can hold (at most 2147483647), so a narrowing on either way
    // would show.
    record.setVersion (123456789012);
    record.setSyncState (4);
    record.setTeamAccess (CollectionInfoFields::AccessPermission::admin);
    record.setAdmins ({ "a1", "a2" }, ShareInfoFields::PermissionType::user);

    const auto read = CollectionDocument::parse (CollectionDocument::create (record));
    EXPECT_EQ (read.id(), "abc");
    EXPECT_EQ (read.uniqueId(), record.uniqueId());
    EXPECT_EQ (read.name(), "Name");
    EXPECT_EQ (read.description(), "Desc");
    EXPECT_EQ (read.userId(), "u1");
    EXPECT_EQ (read.sourceId(), "col");
    EXPECT_EQ (read.colour(), "0xff00ff00");
    EXPECT_TRUE (read.isHeading());
    EXPECT_TRUE (read.isShared());
    EXPECT_EQ (read.version(), 123456789012);
    EXPECT_EQ (read.getSyncState(), 4);
    EXPECT_EQ (read.getTeamAccess(), 3);
    EXPECT_EQ (read.getPermissions (CollectionInfoFields::AccessPermission::admin, ShareInfoFields::PermissionType::user), juce::StringArray ({ "a1", "a2" }));
}

// The sync's pending edits are stored once it has marked any (an emptied
// list too, so that it replaces the stored one) and read back as written;
// a record that never had any gets neither field.
TEST (CollectionDocument, PendingEditsOnlyOnceMarked)
{
    auto plain = makeCollection ("plain");
    const auto plainDoc = CollectionDocument::create (plain);
    EXPECT_FALSE (plainDoc.view()["pendingEdits"]);
    EXPECT_FALSE (plainDoc.view()["pendingEditsVersion"]);
    // Parsing must not add an empty property, or a record never marked would look like one whose
    // list was emptied.
    EXPECT_FALSE (CollectionDocument::parse (plainDoc.view()).getTree().hasProperty ("pendingEdits"));

    struct Case
    {
        juce::Array<juce::var> edits;
        juce::int64 sentAt;
    };
    // The second case holds an empty list and 0, values easily mistaken for "not set"; both must
    // still be written and read back.
    const Case cases[] = { { { "name", "description" }, 42 }, { {}, 0 } };
    for (const auto& c : cases)
    {
        auto record = makeCollection ("edited");
        record.getTree().setProperty ("pendingEdits", c.edits, nullptr);
        record.getTree().setProperty ("pendingEditsVersion", c.sentAt, nullptr);
        const auto doc = CollectionDocument::create (record);
        EXPECT_EQ (doc.view()["pendingEdits"].type(), bsoncxx::type::k_array);
        EXPECT_EQ (doc.view()["pendingEditsVersion"].type(), bsoncxx::type::k_int64);
        const auto read = CollectionDocument::parse (doc.view()).getTree();
        // getArray returns null for a var that is not an array, and the next line dereferences it,
        // so the test has to stop here.
        ASSERT_NE (read.getProperty ("pendingEdits").getArray(), nullptr);
        EXPECT_EQ (*read.getProperty ("pendingEdits").getArray(), c.edits);
        EXPECT_EQ ((juce::int64) read.getProperty ("pendingEditsVersion"), c.sentAt);
    }
}

TEST (CollectionDocument, UniqueIdTextConversion)
{
    // Leading blanks are skipped and the sign is kept. Reading stops at the first character that
    // is not a digit, so "12ab" gives 12, and text without digits gives 0.
    EXPECT_EQ (CollectionDocument::parseUniqueId ("  -374009502"), -374009502);
    EXPECT_EQ (CollectionDocument::parseUniqueId ("12ab"), 12);
    EXPECT_EQ (CollectionDocument::parseUniqueId (""), 0);
    EXPECT_EQ (CollectionDocument::parseUniqueId ("9223372036854775807"), std::numeric_limits<juce::int64>::max());
}
