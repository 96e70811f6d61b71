/*
 * Runs the filters built by LocalQueryDocument against a MongoDB collection and compares the
 * sounds they find with the correctness table. The fixture writes one small catalogue twice: into
 * the collection with the application's indexes, and into soundsScanned, which has no index on the
 * searchable text. The first test turns each table row into a filter for user u1 and checks the
 * set of names found. The second sends the filters without a text condition to both collections
 * and checks that the order agrees too. The table names its sounds by catalogue name, so the two
 * have to change together.
 */
#include "CorrectnessTable.h"
#include "SearchServerFixture.h"

#include <optional>

using namespace harkwell::test;

namespace
{
struct CatalogueDoc
{
    const char* name;
    const char* user;
    // Starts with "file " and ends with a space, except in the "empty" entry. The spaces matter
    // because a whole word may be searched as " loud " with a space on both sides, which would
    // miss the last word of "file dog bark loud" if the text stopped there.
    const char* searchable;
    std::vector<std::string> userLib;
    // An empty string means that the document gets no maintenanceTransaction field at all, not an
    // empty one.
    const char* transaction;
};

// Words placed so that every row of the table tells a right answer from a
// near miss: prefixes and suffixes of words, exact words, escaped
// characters, other users' sounds, collections and imports.
const CatalogueDoc catalogue[] = {
    { "dogbark", "u1", "file dog bark loud ", {}, "" },
    { "hotdog", "u1", "file hotdog stand ", {}, "" },
    { "dograin", "u1", "file dog cat rain ", {}, "" },
    { "dogbird", "u1", "file dog bird ", {}, "" },
    { "cat", "u1", "file cat meow ", {}, "" },
    { "bark", "u1", "file tree bark ", {}, "" },
    { "hound", "u1", "file hound howl ", {}, "" },
    { "puppy", "u1", "file puppy yelp ", {}, "" },
    { "boom", "u1", "file boom blast ", {}, "" },
    { "sub", "u1", "file sub rumble ", {}, "" },
    { "subsonic", "u1", "file subsonic drone ", {}, "" },
    { "exterior", "u1", "file exterior street ", {}, "" },
    { "outdoor", "u1", "file outdoor park ", {}, "" },
    { "out", "u1", "file out there ", {}, "" },
    { "footstep", "u1", "file footstep gravel ", {}, "" },
    { "fs", "u1", "file fs gravel ", {}, "" },
    { "feet", "u1", "file feet shuffle ", {}, "" },
    { "specials", "u1", "file a.b c++ notes ", {}, "" },
    { "axb", "u1", "file axb c notes ", {}, "" },
    { "paren", "u1", "file a(b paren ", {}, "" },
    { "dollar", "u1", "file $text token ", {}, "" },
    { "bigdog", "u1", "file big dog growl ", {}, "" },
    { "bigcat", "u1", "file big cat dog ", {}, "" },
    { "doghouse", "u1", "file doghouse wood ", {}, "" },
    { "dashdog", "u1", "file x-dog sign ", {}, "" },
    { "ring", "u1", "file ring tone ", {}, "" },
    { "marks", "u1", "file x marks ", {}, "" },
    { "ab", "u1", "file a b ", {}, "" },
    { "system1", "system", "file dog system ", {}, "" },
    { "other", "u2", "file dog other ", {}, "" },
    { "libs", "u1", "file library item ", { "a" }, "" },
    { "libs2", "u1", "file library item ", { "b", "z" }, "" },
    { "import1", "u1", "file imported one ", {}, "t1" },
    { "import2", "u1", "file imported two ", {}, "t2" },
    { "wolf", "system", "file wolf moon ", {}, "" },
    { "quiet", "u1", "file quiet room ", {}, "" },
    { "Capital", "u1", "file BOOM Loud ", {}, "" },
    { "ftstp", "u1", "file ftstp ", {}, "" },
    { "lower", "u1", "file lowpass filter ", {}, "" },
    { "empty", "u1", "", {}, "" },
};

class LocalQueryServerTest : public SearchServerTest
{
protected:
    void SetUp() override
    {
        SearchServerTest::SetUp();
        // A skip raised in the base SetUp does not leave this method, so it has to be asked for
        // before the database is touched.
        if (IsSkipped())
            return;
        createApplicationIndexes();
        auto coll = sounds();
        for (const auto& d : catalogue)
        {
            // The array is written even when it is empty, so every document has a userLib field.
            bsoncxx::builder::basic::array libs;
            for (const auto& l : d.userLib)
                libs.append (l);
            bsoncxx::builder::basic::document doc;
            doc.append (kvp ("marlUUID", d.name), kvp ("userId", d.user), kvp ("searchable", d.searchable), kvp ("userLib", libs.extract()));
            if (*d.transaction != 0)
                doc.append (kvp ("maintenanceTransaction", d.transaction));
            // The first letter gives the sort tests many equal keys: dogbark, dograin, dollar and
            // dashdog all get "d". The order among equals is thereby compared as well. Case
            // counts, so Capital gets "C" and cat gets "c".
            doc.append (kvp ("category", std::string (1, d.name[0])));
            coll.insert_one (doc.view());
            // the same sounds without the text index: their regexes are scanned
            server->collection ("soundsScanned").insert_one (doc.view());
        }
        auto scanned = server->collection ("soundsScanned");
        // MongoDB can walk a single-field index in both directions, so this descending one serves
        // the ascending sort too.
        scanned.create_index (make_document (kvp ("category", -1)));
        scanned.create_index (make_document (kvp ("userLib", -1)));
        scanned.create_index (make_document (kvp ("userId", -1)));
    }

    /** The marlUUIDs a filter finds in order, in the collection given. */
    std::vector<std::string> namesInOrder (const char* collection, bsoncxx::document::view filter, std::optional<bsoncxx::document::value> sort,
                                           int64_t limit = 0)
    {
        mongocxx::options::find o;
        if (sort)
            o.sort = *sort;
        // A limit of 0 leaves the option unset, and all matches are returned.
        if (limit > 0)
            o.limit = limit;
        std::vector<std::string> names;
        for (const auto& d : server->collection (collection).find (filter, o))
            names.emplace_back (d["marlUUID"].get_string());
        return names;
    }

    static std::set<std::string> expectedNames (const TableRow& row)
    {
        // Reads the two forms of a table row. A plain list is taken as it stands, while a leading
        // "*" means everything u1 may see minus the names after it: { "*", "cat" } expects all
        // sounds of u1 and system except cat. A set is returned, so order and repeats in the row
        // do not matter.
        std::set<std::string> names;
        if (! row.found.empty() && row.found.front() == "*")
        {
            // The filters are built for u1 together with the system sounds, so only u2's sound has
            // to stay out.
            for (const auto& d : catalogue)
                if (std::string (d.user) != "u2")
                    names.emplace (d.name);
            for (size_t i = 1; i < row.found.size(); ++i)
                names.erase (row.found[i]);
            return names;
        }
        names.insert (row.found.begin(), row.found.end());
        return names;
    }
};
} // namespace

TEST_F (LocalQueryServerTest, CorrectnessTableFindsTheRightSounds)
{
    for (const auto& row : correctnessTable())
    {
        const auto result = LocalQueryDocument::build (queryOf (row), LocalQueryDocument::SystemAndUser, "u1", row.settings);
        // Streaming the typed text names the failing row, as the loop goes on after a mismatch.
        EXPECT_EQ (idsFound (result.filter.view()), expectedNames (row)) << "typed: " << row.typed;
    }
}

// The regex rows (every shape the search sends: words, look-aheads, minus
// words, thesaurus alternatives, word boundaries, the look-ahead switch off)
// find the same sounds in the same order with the application's text index,
// whose substring index answers them, as a scan of the same sounds without
// it: in natural order, the first few, and sorted through an index.
TEST_F (LocalQueryServerTest, RegexRowsComeInTheOrderOfTheScan)
{
    int compared = 0;
    for (const auto& row : correctnessTable())
    {
        const auto result = LocalQueryDocument::build (queryOf (row), LocalQueryDocument::SystemAndUser, "u1", row.settings);
        // A $text condition needs a text index, which soundsScanned does not have, so such a row
        // cannot be compared.
        if (result.hasTextCondition)
            continue;
        ++compared;
        const auto filter = result.filter.view();
        EXPECT_EQ (namesInOrder ("sounds", filter, std::nullopt), namesInOrder ("soundsScanned", filter, std::nullopt)) << "typed: " << row.typed;
        // With a limit the server may stop after two matches, so this fails if the index hands out
        // the right sounds in another order than the scan.
        EXPECT_EQ (namesInOrder ("sounds", filter, std::nullopt, 2), namesInOrder ("soundsScanned", filter, std::nullopt, 2)) << "typed: " << row.typed;
        for (int direction : { 1, -1 })
        {
            const auto byCategory = make_document (kvp ("category", direction));
            EXPECT_EQ (namesInOrder ("sounds", filter, byCategory), namesInOrder ("soundsScanned", filter, byCategory)) << "typed: " << row.typed;
        }
    }
    // Guards against an empty success: if most rows turned into text conditions, the loop would
    // skip them and pass without comparing much.
    EXPECT_GT (compared, 20);
}
