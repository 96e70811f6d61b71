/*
 * Checks how a sound record is turned into a MongoDB update and read back again, with documents
 * built in memory and no database. The writing side is createUpdate and the reusable
 * SoundDocumentWriter, which put plain properties under $set and collection ids under $addToSet.
 * The reading side is readRecord for a whole record and addProperty for one field. Since bsoncxx
 * views do not own their bytes, the tests keep the owning document alive for as long as they read
 * from it. Types are compared as strictly as values, because the same number means something
 * different as an int32, an int64 or a date.
 */
#include "SoundDocument.h"
#include "SoundDocumentWriter.h"
#include "driver/BsonBuilder.h"

#include <DatabaseFieldNames.h>
#include <metadata/MarlMetadata.h>
#include <sound/MarlSound.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
// Wraps the items in one array value. The items may differ in type, which lets a test slip a
// number in among texts; an empty list gives an empty array, which is not the same as a void
// value.
juce::var list (std::initializer_list<juce::var> items)
{
    juce::Array<juce::var> array;
    for (const auto& item : items)
        array.add (item);
    return array;
}

// The returned view points into the bytes of the update. When the update is a temporary, the view
// may be used only within the same full expression.
bsoncxx::document::view setOf (const bsoncxx::document::value& update)
{
    return update["$set"].get_document();
}
} // namespace

TEST (SoundDocument, ValueTypesAreStoredAsTheirBsonTypes)
{
    MarlSound record;
    record.setProperty (metadata::durationSeconds, 1.5);
    record.setProperty (metadata::fileModified, (juce::int64) 1700000000123);
    record.setProperty (metadata::sampleRate, 48000);
    record.setProperty (metadata::filename, "Door Slam.wav");
    // The 3 is no text and has to be dropped, while the two words are stored in lower case: three
    // items go in, "wood" and "door" come out.
    record.setProperty (metadata::keywords, list ({ "Wood", 3, "DOOR" }));
    // Given as an int64, just like fileModified, but expected as a BSON date. The field decides
    // the stored type here, not the type of the value.
    record.setProperty (metadata::timeAdded, (juce::int64) 1600000000000);
    // A name written as plain text instead of a metadata constant has to reach the document as
    // well.
    record.setProperty ("flagged", true);
    // A void value is stored as an empty text; the field is neither left out nor set to null.
    record.setProperty (metadata::notes, juce::var());

    const auto update = SoundDocument::createUpdate (record);
    const auto set = setOf (update);

    EXPECT_EQ (set["durationSeconds"].type(), bsoncxx::type::k_double);
    EXPECT_EQ (set["fileModified"].type(), bsoncxx::type::k_int64);
    EXPECT_EQ (set["sampleRate"].type(), bsoncxx::type::k_int32);
    EXPECT_EQ (set["filename"].get_string(), "Door Slam.wav");
    EXPECT_EQ (set["flagged"].type(), bsoncxx::type::k_bool);
    EXPECT_EQ (set["timeAdded"].type(), bsoncxx::type::k_date);
    EXPECT_EQ (set["timeAdded"].get_date().value, 1600000000000);
    EXPECT_EQ (set["notes"].get_string(), "");

    const auto keywords = set["keywords"].get_array();
    ASSERT_EQ (keywords.size(), 2u);
    EXPECT_EQ (keywords[0].get_string(), "wood");
    EXPECT_EQ (keywords[1].get_string(), "door");
    // Without a userLib in the record the whole operator has to be missing, not present with an
    // empty list.
    EXPECT_FALSE (update["$addToSet"]);
}

TEST (SoundDocument, RoundTripThroughTheRecordReadKeepsTypes)
{
    MarlSound record;
    record.setProperty (metadata::uuid, "abc");
    record.setProperty (metadata::durationSeconds, 2.25);
    record.setProperty (metadata::fileModified, (juce::int64) 1700000000123);
    record.setProperty (metadata::sampleRate, 96000);
    record.setProperty (metadata::timeAdded, (juce::int64) 1600000000000);
    // The literal is split before the "e" because a hex escape takes in all hex digits that
    // follow; in one piece, the "e" would become part of the last escape.
    record.setProperty (metadata::description, juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                                                     "e")));
    record.setProperty (metadata::documentVersion, 14);

    const auto stored = SoundDocument::createUpdate (record);
    // The content of $set stands in for the stored document here, so the two directions are tested
    // against each other without a server.
    const auto read = SoundDocument::readRecord (setOf (stored));

    EXPECT_TRUE (read.getProperty (metadata::durationSeconds).isDouble());
    EXPECT_TRUE (read.getProperty (metadata::fileModified).isInt64());
    EXPECT_TRUE (read.getProperty (metadata::sampleRate).isInt());
    // A BSON date comes back as its int64 count of milliseconds. The record no longer shows that
    // it was a date, so the second write below has to tell it from the field again.
    EXPECT_TRUE (read.getProperty (metadata::timeAdded).isInt64());
    EXPECT_EQ ((juce::int64) read.getProperty (metadata::timeAdded), 1600000000000);
    EXPECT_EQ (read.getProperty (metadata::description).toString(), record.getProperty (metadata::description).toString());
    EXPECT_TRUE (read.getProperty (metadata::documentVersion).isVoid()) << "version is not read back";

    // Stored again, the date stays the same date.
    const auto storedAgain = SoundDocument::createUpdate (read);
    const auto again = setOf (storedAgain);
    EXPECT_EQ (again["timeAdded"].type(), bsoncxx::type::k_date);
    EXPECT_EQ (again["timeAdded"].get_date().value, 1600000000000);
}

TEST (SoundDocument, UserLibGoesToAddToSetWithCaseKept)
{
    struct Case
    {
        juce::var userLib;
        int expectedIds;
    };
    // The userLib counts only as an array with entries. An empty array, a bare text and a missing
    // property each expect 0 ids, which means no $addToSet at all.
    const Case cases[] = { { list ({ "ColA", "colB" }), 2 }, { list ({}), 0 }, { juce::var ("ColA"), 0 }, { juce::var(), 0 } };

    for (const auto& c : cases)
    {
        MarlSound record;
        record.setProperty (metadata::uuid, "x");
        if (! c.userLib.isVoid())
            record.setProperty (metadata::userLib, c.userLib);
        const auto update = SoundDocument::createUpdate (record);
        // The ids must not be in $set too: that would replace the memberships already stored, and
        // MongoDB refuses an update in which two operators touch the same path.
        EXPECT_FALSE (setOf (update)["userLib"]);

        if (c.expectedIds == 0)
        {
            EXPECT_FALSE (update["$addToSet"]);
            continue;
        }
        const auto each = update["$addToSet"]["userLib"]["$each"].get_array();
        ASSERT_EQ ((int) each.size(), c.expectedIds);
        // Collection ids are compared exactly, so their case is kept, unlike that of the keywords.
        EXPECT_EQ (each[0].get_string(), "ColA");
    }
}

TEST (SoundDocument, MultimonoFilesOnlyForAMultimonoSound)
{
    struct Case
    {
        juce::var multimono;
        size_t expected;
    };
    // The type counts as much as the value: the int 1 or 2 keeps the files, but true and an int64
    // 1 do not, though both would convert to 1.
    const Case cases[] = { { 1, 2 }, { 2, 2 }, { 0, 0 }, { true, 0 }, { (juce::int64) 1, 0 }, { juce::var(), 0 } };

    for (const auto& c : cases)
    {
        MarlSound record;
        if (! c.multimono.isVoid())
            record.setProperty (metadata::multimono, c.multimono);
        // The 7 is dropped as it is no text, so a multimono sound ends up with 2 paths out of 3
        // items.
        record.setProperty (metadata::multimonoFiles, list ({ "/A/Take.L.wav", 7, "/A/Take.R.wav" }));
        const auto update = SoundDocument::createUpdate (record);
        // The field is present in every case. For a sound that is not multimono it is an empty
        // array, so that $set also clears a list stored earlier.
        const auto files = setOf (update)["multimonoFiles"].get_array();
        ASSERT_EQ (files.size(), c.expected) << c.multimono.toString();
        if (c.expected > 0)
        {
            EXPECT_EQ (files[0].get_string(), "/A/Take.L.wav");
        }
    }
}

TEST (SoundDocument, SearchableTokensComeFromTheAutocompleteText)
{
    MarlSound record;
    // Traced: the text is split at the space and the comma, the one-letter "a" is dropped, the
    // rest is put in lower case and the second "Bb" is kept. That gives bb, ccc, bb.
    record.setProperty (metadata::searchableForAutocomplete, "a Bb, CCC Bb");
    // The value is not used, but the property has to exist: its presence makes the writer derive
    // tokens from the autocomplete text.
    record.setProperty (metadata::searchableTokens, "ignored");
    const auto update = SoundDocument::createUpdate (record);
    const auto tokens = setOf (update)["searchableTokens"].get_array();
    ASSERT_EQ (tokens.size(), 3u);
    EXPECT_EQ (tokens[0].get_string(), "bb");
    EXPECT_EQ (tokens[1].get_string(), "ccc");
    EXPECT_EQ (tokens[2].get_string(), "bb");

    // The counterpart: with the autocomplete text alone, no token field may appear in the update.
    MarlSound withoutTokens;
    withoutTokens.setProperty (metadata::searchableForAutocomplete, "a Bb, CCC");
    EXPECT_FALSE (setOf (SoundDocument::createUpdate (withoutTokens))["searchableTokens"]);
}

TEST (SoundDocument, InvalidUtf8IsRepaired)
{
    std::string repaired;
    // The byte 0xff cannot occur in UTF-8. The literal is split here because "c" and "d" are hex
    // digits and would be read as part of the escape.
    const juce::String broken (juce::CharPointer_UTF8 ("ab\xff"
                                                       "cd"));
    // The repaired text comes back through the second argument. One bad byte becomes one question
    // mark, and the characters around it stay.
    ASSERT_TRUE (SoundDocument::repairUtf8 (broken, repaired));
    EXPECT_EQ (repaired, "ab?cd");

    MarlSound record;
    record.setProperty (metadata::description, broken);
    // The same repair has to happen on the way into an update, without the caller asking for it.
    EXPECT_EQ (setOf (SoundDocument::createUpdate (record))["description"].get_string(), "ab?cd");
}

TEST (SoundDocument, AddPropertyConvertsByBsonType)
{
    bsoncxx::builder::basic::array empty;
    const auto doc = make_document (kvp ("d", 1.5),
                                    kvp ("s", "text"),
                                    kvp ("a", bsoncxx::builder::basic::make_array ("One", "two")),
                                    kvp ("e", empty.extract()),
                                    kvp ("t", bsoncxx::types::b_date { 42 }),
                                    kvp ("i", bsoncxx::types::b_int32 { 7 }),
                                    kvp ("l", bsoncxx::types::b_int64 { 8 }),
                                    kvp ("b", true),
                                    kvp ("o", make_document (kvp ("x", 1))));

    MarlSound record;
    // The last three names, "b", "o" and "missing", must leave no property behind. That is why
    // hasProperty is asked below: getProperty gives void both for a missing property and for one
    // set to void.
    for (const auto* name : { "d", "s", "a", "e", "t", "i", "l", "b", "o", "missing" })
        SoundDocument::addProperty (doc.view(), juce::Identifier (name), record);

    EXPECT_TRUE (record.getProperty ("d").isDouble());
    EXPECT_EQ (record.getProperty ("s").toString(), "text");
    ASSERT_TRUE (record.getProperty ("a").isArray());
    // Reading keeps the case of array entries. Lower case is applied when certain fields are
    // written, not when they are read.
    EXPECT_EQ (record.getProperty ("a")[0].toString(), "One");
    EXPECT_TRUE (record.getProperty ("e").isArray());
    EXPECT_EQ (record.getProperty ("e").size(), 0);
    EXPECT_TRUE (record.getProperty ("t").isInt64());
    EXPECT_TRUE (record.getProperty ("i").isInt());
    EXPECT_TRUE (record.getProperty ("l").isInt64());
    EXPECT_FALSE (record.getMetadataTree().hasProperty ("b"));
    EXPECT_FALSE (record.getMetadataTree().hasProperty ("o"));
    EXPECT_FALSE (record.getMetadataTree().hasProperty ("missing"));

    // An empty array read back is stored again as an empty array.
    const auto again = SoundDocument::createUpdate (record);
    ASSERT_EQ (setOf (again)["e"].type(), bsoncxx::type::k_array);
    EXPECT_TRUE (setOf (again)["e"].get_array().empty());
}

TEST (SoundDocument, ARecordReadInOneWalkEqualsOneLookUpPerField)
{
    // Every field of the table, in reverse order and of every stored type,
    // between keys the table does not know; one key comes twice, and the
    // first one counts, as a look-up by key finds it.
    const auto fields = MarlMetadata::getAllFields();
    bsoncxx::builder::basic::document doc;
    doc.append (kvp ("_id", "x"), kvp ("unknownBefore", 1));
    // Runs from the last field down to the first, so the order of keys in the document is the
    // opposite of the table's.
    for (int i = fields.size(); --i >= 0;)
    {
        const auto key = fields[i].identifier.toString().toStdString();
        // The type changes from field to field with the remainder. Field 0 gets "text 0", field 1
        // an int32, field 8 an int32 again, and fields 6 and 13 a bool.
        switch (i % 7)
        {
            case 0: doc.append (kvp (key, "text " + std::to_string (i))); break;
            case 1: doc.append (kvp (key, bsoncxx::types::b_int32 { i })); break;
            case 2: doc.append (kvp (key, bsoncxx::types::b_int64 { 1000000000000LL + i })); break;
            case 3: doc.append (kvp (key, 0.5 + i)); break;
            case 4: doc.append (kvp (key, bsoncxx::builder::basic::make_array ("a" + std::to_string (i), "b"))); break;
            case 5: doc.append (kvp (key, bsoncxx::types::b_date { 1600000000000LL + i })); break;
            // A bool is a type that addProperty does not take over, so these fields are missing
            // from both records that are compared below.
            default: doc.append (kvp (key, true)); break;
        }
        if (i == 10)
            doc.append (kvp ("unknownBetween", "y"));
    }
    // Comes last in the document, behind the "text 0" that the loop stored under the same key, so
    // the check at the end can tell which of the two was used.
    doc.append (kvp (fields[0].identifier.toString().toStdString(), "second of the same key"));
    const auto value = doc.extract();

    MarlSound expected;
    // The reference record: one look-up per field in table order, which also fixes the order of
    // its properties.
    for (const auto& entry : fields)
        SoundDocument::addProperty (value.view(), entry.identifier, expected);
    const auto read = SoundDocument::readRecord (value.view());

    const auto& want = expected.getMetadataTree();
    const auto& got = read.getMetadataTree();
    // Guards against an empty comparison. About one field in seven is a bool and drops out, so
    // well over half of the fields must remain.
    ASSERT_GT (want.getNumProperties(), fields.size() / 2);
    ASSERT_EQ (got.getNumProperties(), want.getNumProperties());
    for (int i = 0; i < want.getNumProperties(); ++i)
    {
        const auto name = want.getPropertyName (i);
        // The order has to match too: the single walk meets the keys in reverse, yet must set the
        // properties in table order.
        EXPECT_EQ (got.getPropertyName (i), name) << i;
        EXPECT_TRUE (got.getProperty (name).equalsWithSameType (want.getProperty (name))) << name.toString();
    }
    EXPECT_EQ (read.getProperty (fields[0].identifier).toString(), "text 0");
}

TEST (SoundDocument, TokenListsReadAsTheirOwnTextsOnEveryThread)
{
    // Token words are shared between records: each record must still get
    // exactly its own texts, whether a word was seen before or not, on any
    // thread, for texts that UTF-8 repair changes or that hold a zero.
    const std::string longWord (100, 'w');
    // Words repeat within a list and across lists. The pairs "bad\xff" and "bad", and "zero" with
    // and without a tail behind a zero byte, begin alike, so mixing up one with the other would
    // show as a wrong text.
    const std::vector<std::vector<std::string>> lists = {
        { "door", "slam", "wood" },
        { "wood", "door", "door" },
        { "caf\xc3\xa9", "bad\xff", "bad", "zero" + std::string (1, '\0') + "after", "zero" },
        { longWord, longWord, "x" },
        { "slam" },
    };
    // With withOther set, an int32 follows the words. It is not part of the expected list, so the
    // read has to skip it.
    auto documentOf = [] (const std::vector<std::string>& words, bool withOther) {
        bsoncxx::builder::basic::array array;
        for (const auto& w : words)
            array.append (w);
        if (withOther)
            array.append (bsoncxx::types::b_int32 { 5 });
        return make_document (kvp ("marlUUID", "u"), kvp ("searchableTokens", array.extract()));
    };
    auto expectedOf = [] (const std::vector<std::string>& words) {
        juce::Array<juce::var> texts;
        for (const auto& w : words)
            texts.add (juce::String::fromUTF8 (w.data(), static_cast<int> (w.size())));
        return juce::var (texts);
    };

    std::vector<bsoncxx::document::value> documents;
    std::vector<juce::var> expected;
    for (size_t i = 0; i < lists.size(); ++i)
    {
        // Lists 0, 2 and 4 get the extra number and lists 1 and 3 do not, so both pure and mixed
        // arrays are read.
        documents.push_back (documentOf (lists[i], i % 2 == 0));
        expected.push_back (expectedOf (lists[i]));
    }

    // Six threads report into this counter, hence the atomic. It is compared on the main thread,
    // after the workers have been joined.
    std::atomic<int> mismatches { 0 };
    auto readAll = [&] (int rounds) {
        for (int r = 0; r < rounds; ++r)
            for (size_t i = 0; i < documents.size(); ++i)
            {
                const auto tokens = SoundDocument::readRecord (documents[i].view()).getProperty (metadata::searchableTokens);
                if (! tokens.equalsWithSameType (expected[i]))
                    ++mismatches;
            }
    };
    // Two rounds on a single thread come first, so a plainly wrong text is found before several
    // threads are involved.
    readAll (2);
    EXPECT_EQ (mismatches.load(), 0);

    std::vector<std::thread> threads;
    // 6 threads with 500 rounds over 5 documents make 15000 reads. The documents and the expected
    // lists are shared, but nothing changes them any more at this point.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back (readAll, 500);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (mismatches.load(), 0);

    // An empty token list must be read as an empty array and not be lost as a void value.
    bsoncxx::builder::basic::array empty;
    const auto none = make_document (kvp ("searchableTokens", empty.extract()));
    const auto read = SoundDocument::readRecord (none.view());
    EXPECT_TRUE (read.getProperty (metadata::searchableTokens).isArray());
    EXPECT_EQ (read.getProperty (metadata::searchableTokens).size(), 0);
}

TEST (SoundDocumentWriter, OneWriterForManyRecordsWritesEachDocumentWholeAndInOrder)
{
    // Property order, every value type, the special fields and $addToSet, as
    // one document byte for byte; written by a writer that has just written
    // a larger record, so anything left over from it would show.
    MarlSound large;
    large.setProperty (metadata::uuid, "large");
    // 400 times 10 characters make a text of 4000, far more than the second record needs.
    large.setProperty (metadata::description, juce::String::repeatedString ("long text ", 400));
    large.setProperty (metadata::userLib, list ({ "A", "B", "C" }));
    large.setProperty (metadata::keywords, list ({ "One", "Two", "Three", "Four" }));

    MarlSound record;
    record.setProperty (metadata::uuid, "u-1");
    record.setProperty (metadata::filePath, "/Lib/Door.wav");
    record.setProperty (metadata::durationSeconds, 1.25);
    record.setProperty (metadata::fileModified, (juce::int64) 1700000000123);
    record.setProperty (metadata::sampleRate, 48000);
    record.setProperty ("flagged", true);
    // Given as a double this time; it still has to be stored as a date.
    record.setProperty (metadata::timeAdded, 1600000000000.0);
    // Unlike in the keywords, a number is not dropped here: the 7 arrives in $addToSet as the text
    // "7".
    record.setProperty (metadata::userLib, list ({ "ColA", 7 }));
    record.setProperty (metadata::keywords, list ({ "Wood", 3, "DOOR" }));
    record.setProperty (metadata::multimono, 1);
    record.setProperty (metadata::multimonoFiles, list ({ "/Lib/Door.L.wav", 2, "/Lib/Door.R.wav" }));
    // A quoted phrase stays one token and keeps its quotes, and the one-letter "x" is dropped.
    // This gives door, "slam hard" and wood.
    record.setProperty (metadata::searchableForAutocomplete, "Door, \"Slam Hard\" x Wood");
    record.setProperty (metadata::searchableTokens, 0);
    record.setProperty (metadata::notes, juce::var());
    record.setProperty (metadata::description, juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                                                     "e")));
    record.setProperty (metadata::library, juce::String (juce::CharPointer_UTF8 ("ab\xff"
                                                                                 "cd")));

    using bsoncxx::builder::basic::make_array;
    // The fields stand in the order in which the properties were set. userLib leaves no gap in
    // $set, and $addToSet follows it. Views compare by their bytes, so a field in another place
    // fails the test.
    const auto expected = make_document (
        kvp ("$set", make_document (kvp ("marlUUID", "u-1"),
                                    kvp ("filePath", "/Lib/Door.wav"),
                                    kvp ("durationSeconds", 1.25),
                                    kvp ("fileModified", bsoncxx::types::b_int64 { 1700000000123 }),
                                    kvp ("sampleRate", bsoncxx::types::b_int32 { 48000 }),
                                    kvp ("flagged", true),
                                    kvp ("timeAdded", bsoncxx::types::b_date { 1600000000000 }),
                                    kvp ("keywords", make_array ("wood", "door")),
                                    kvp ("multimono", bsoncxx::types::b_int32 { 1 }),
                                    kvp ("multimonoFiles", make_array ("/Lib/Door.L.wav", "/Lib/Door.R.wav")),
                                    kvp ("searchableForAutocomplete", "Door, \"Slam Hard\" x Wood"),
                                    kvp ("searchableTokens", make_array ("door", "\"slam hard\"", "wood")),
                                    kvp ("notes", ""),
                                    kvp ("description", "Gr\xc3\xbc\xc3\x9f"
                                                        "e"),
                                    kvp ("library", "ab?cd"))),
        kvp ("$addToSet", make_document (kvp ("userLib", make_document (kvp ("$each", make_array ("ColA", "7")))))));

    SoundDocumentWriter writer;
    writer.update (large);
    // The message is built only when the comparison has failed, so its own call to update cannot
    // disturb the view that is being compared.
    EXPECT_EQ (writer.update (record), expected.view()) << bsoncxx::to_json (writer.update (record));
    EXPECT_EQ (SoundDocument::createUpdate (record).view(), expected.view());
}

TEST (SoundDocumentWriter, AutocompleteTokensOfEveryKindOfText)
{
    // Plain ASCII text is split without making strings; it must give what
    // tokensOf gives, which the rest of the text goes through.
    const char* texts[] = { "a Bb, CCC Bb", "\"Quoted Words\" and, more", "x \"open quote, never closed", ",, ,a,bb,\"\",\"c d\"", "",
                            "  Lead AND trail  ", "I\"I\" ii", "one", "Gr\xc3\xbc\xc3\x9f"
                                                                      "e DOOR, \xc3\x84rger" };
    // Shared by all the texts, which include an empty one, one of nearly nothing but separators, a
    // quote that is never closed, a quote inside a word and letters beyond ASCII.
    SoundDocumentWriter writer;
    for (const auto* text : texts)
    {
        MarlSound record;
        record.setProperty (metadata::searchableForAutocomplete, juce::String (juce::CharPointer_UTF8 (text)));
        record.setProperty (metadata::searchableTokens, 1);

        const auto expected = SoundDocument::tokensOf (record.getProperty (metadata::searchableForAutocomplete).toString());
        // The array is a view into the update, which must outlive it.
        const bsoncxx::document::value update (writer.update (record));
        const auto tokens = setOf (update)["searchableTokens"].get_array();
        // Stops the test when the counts differ, so the loop below cannot index past the end of
        // the stored tokens.
        ASSERT_EQ (tokens.size(), (size_t) expected.size()) << text;
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ (tokens[(size_t) i].get_string(), expected[i].toStdString()) << text;
    }
}

TEST (SoundDocumentWriter, UpsertFilterOfALocalAndOfACloudSound)
{
    using bsoncxx::builder::basic::make_array;
    // The path is the one thing that varies, so a difference between the filters below can come
    // only from it.
    const auto sound = [] (const juce::String& path) {
        MarlSound record;
        record.setProperty (metadata::uuid, "u-1");
        record.setProperty (metadata::userId, "owner");
        record.setProperty (metadata::filePath, path);
        return record;
    };
    const auto byId = make_document (kvp ("$and", make_array (make_document (kvp ("userId", "owner")), make_document (kvp ("marlUUID", "u-1")))));
    // Matches the same sound id under the signed-in user "me", not under the owner in the record,
    // and only where the path is the "CloudCache" marker.
    const auto cachedCopy = make_document (kvp ("$and", make_array (make_document (kvp ("marlUUID", "u-1")),
                                                                    make_document (kvp ("userId", make_document (kvp ("$eq", "me")))),
                                                                    make_document (kvp ("filePath", make_document (kvp ("$eq", "CloudCache")))))));
    // Finds a sound of the same owner by its path even if its id differs. The $nin part shuts out
    // documents whose path is one of the two markers.
    const auto byPath = make_document (kvp ("$and", make_array (make_document (kvp ("userId", "owner")), make_document (kvp ("filePath", "/Lib/a.wav")),
                                                                make_document (kvp ("filePath", make_document (kvp ("$nin", make_array ("Cloud", "CloudCache"))))))));

    SoundDocumentWriter writer;
    EXPECT_EQ (writer.upsertFilter (sound ("/Lib/a.wav"), "me"), make_document (kvp ("$or", make_array (byId, cachedCopy, byPath))).view());
    // A marker is not the path of one file, so a match by path could hit a different sound with
    // the same marker. The third alternative therefore has to be absent.
    for (const auto* marker : { "Cloud", "CloudCache" })
        EXPECT_EQ (writer.upsertFilter (sound (marker), "me"), make_document (kvp ("$or", make_array (byId, cachedCopy))).view()) << marker;
}
