/*
 * Guards the table of sound metadata fields against accidental edits. The table gives each field a
 * numeric id, a property name and display settings, and the tests pin its counts, its order and
 * some chosen rows. Other checks go through the functions that translate an id to a name or to its
 * normalized twin. Adding, hiding or renumbering a field means changing the counts here as well.
 */
#include "DatabaseFieldNames.h"
#include "metadata/MarlMetadata.h"

#include <gtest/gtest.h>

#include <set>

TEST (MarlMetadata, AllFieldsHoldEveryIdFromTwoToNinetyThreeButSeventyNineOnce)
{
    auto rows = MarlMetadata::getAllFields();
    // Ids 2 to 93 are 92 numbers, and leaving out 79 makes 91 rows.
    ASSERT_EQ (rows.size(), 91);
    EXPECT_EQ (rows.getFirst().identifier, metadata::uuid);
    EXPECT_EQ (rows.getFirst().id, 2);
    EXPECT_EQ (rows.getLast().identifier, metadata::searchHighlights);
    EXPECT_EQ (rows.getLast().id, 93);

    std::set<int> ids;
    for (auto& row : rows)
        ids.insert (row.id);

    // A set drops repeats, so equal sizes prove that no id occurs twice.
    EXPECT_EQ (ids.size(), 91u);
    for (int id = 2; id <= 93; ++id)
        EXPECT_EQ (ids.count (id), id == 79 ? 0u : 1u) << id;
}

TEST (MarlMetadata, VisibleFieldsAreTheThirtySixUnhiddenRowsInOrder)
{
    auto rows = MarlMetadata::getFields();
    ASSERT_EQ (rows.size(), 36);
    EXPECT_EQ (rows.getFirst().id, 3);
    EXPECT_EQ (rows.getLast().id, 88);

    int visible = 0, editable = 0;
    for (auto& row : rows)
    {
        EXPECT_FALSE (row.hidden) << row.name;
        visible += row.visibleByDefault ? 1 : 0;
        editable += row.editable ? 1 : 0;
    }
    EXPECT_EQ (visible, 10);
    EXPECT_EQ (editable, 24);

    int twins = 0;
    // Twins are recognised by the suffix of their property name and must be hidden, so they stay
    // out of getFields().
    for (auto& row : MarlMetadata::getAllFields())
        if (row.identifier.toString().endsWith ("_normalized"))
        {
            ++twins;
            EXPECT_TRUE (row.hidden) << row.name;
        }
    EXPECT_EQ (twins, 23);
}

TEST (MarlMetadata, RowsWithSpecialPresentation)
{
    struct Case
    {
        int id;
        const char* key;
        const char* name;
        bool visible;
        int width;
        int type;
    };
    // Expected values for rows that depart from the usual pattern. Row 6 is visible by default
    // although it is a hidden twin, so the two flags are independent.
    const Case cases[] = {
        { 86, "targetCollection", "", true, 18, MarlMetadata::Int },
        { 88, "userFlagIndex", "Tag", true, 18, MarlMetadata::Int },
        { 6, "category_normalized", "Category (Normalized)", true, 100, MarlMetadata::Text },
        { 18, "userLib", "userLibs", false, 100, MarlMetadata::StringList },
        { 71, "bwavOriginatorRef", "bwavOriginatorRef", false, 100, MarlMetadata::Text },
        { 64, "popularityLocal", "Popularity", false, 100, MarlMetadata::Int64 },
        { 66, "timeAdded", "Time Added", false, 100, MarlMetadata::Time },
        { 9, "durationSeconds", "Duration", true, 100, MarlMetadata::Double },
        { 92, "waveformDataUrl", "waveformDataUrl", false, 0, MarlMetadata::Text },
    };

    auto rows = MarlMetadata::getAllFields();
    for (auto& c : cases)
    {
        // Rows are searched by id because the array index differs from it: the first row, at index
        // 0, has id 2.
        auto* row = std::find_if (rows.begin(), rows.end(), [&] (auto& r) { return r.id == c.id; });
        ASSERT_NE (row, rows.end()) << c.id;
        EXPECT_EQ (row->identifier.toString(), c.key);
        EXPECT_EQ (row->name, c.name);
        EXPECT_EQ (row->visibleByDefault, c.visible) << c.key;
        EXPECT_EQ (row->defaultWidth, c.width) << c.key;
        EXPECT_EQ (row->type, c.type) << c.key;
    }

    auto raw = std::count_if (rows.begin(), rows.end(), [] (auto& r) { return r.rawChunk; });
    EXPECT_EQ (raw, 7);
}

TEST (MarlMetadata, IdentifierFromEnum)
{
    // Id 79 has a name although it has no row in the table. The values 0, 1, 94 and -1 lie just
    // outside the range and give Unknown.
    const std::pair<int, const char*> cases[] = {
        { 2, "marlUUID" },
        { 91, "fileModified" },
        { 79, "version" },
        { 68, "iXML" },
        { 71, "bwavOriginatorRef" },
        { 0, "Unknown" },
        { 1, "Unknown" },
        { 94, "Unknown" },
        { -1, "Unknown" },
    };
    for (auto& [id, key] : cases)
        EXPECT_EQ (MarlMetadata::identifierFromEnum (id), key) << id;
}

TEST (MarlMetadata, MapToHiddenPairsEachTextFieldWithItsTwin)
{
    for (auto& row : MarlMetadata::getAllFields())
    {
        auto twin = MarlMetadata::mapToHidden (row.id);
        // An id that maps to itself is either a twin or a field without one. The else branch
        // checks that the next id is not an overlooked twin, since twins directly follow their
        // field, as 3 and 4 do.
        if (twin != row.id)
            EXPECT_EQ (MarlMetadata::identifierFromEnum (twin), row.identifier.toString() + "_normalized");
        else
            EXPECT_FALSE (MarlMetadata::identifierFromEnum (row.id + 1) == row.identifier.toString() + "_normalized") << row.name;
    }

    // Twins map to themselves, so applying the mapping again is harmless, and ids without a row
    // come back unchanged.
    const std::pair<int, int> cases[] = { { 3, 4 }, { 61, 62 }, { 22, 23 }, { 4, 4 }, { 9, 9 }, { 62, 62 }, { 0, 0 }, { 79, 79 } };
    for (auto& [id, twin] : cases)
        EXPECT_EQ (MarlMetadata::mapToHidden (id), twin) << id;
}

TEST (MarlMetadata, SearchableAndExportExcludedLists)
{
    EXPECT_EQ (MarlMetadata::getSearchableFields().joinIntoString (","),
               "filename,artist,description,library,category,notes,subcategory,keywords,userComments,microphone,album,publisher,location,genre,project");

    auto excluded = MarlMetadata::getExportExcludeFields();
    EXPECT_EQ (excluded.size(), 23);
    EXPECT_TRUE (excluded.contains ("version"));
    EXPECT_TRUE (excluded.contains ("marlUUID"));
    // Fixing the first and last entries along with the size catches reordering at the ends of the
    // list.
    EXPECT_EQ (excluded[0], "searchable");
    EXPECT_EQ (excluded[22], "searchHighlights");
}
