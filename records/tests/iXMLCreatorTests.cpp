/*
 * Checks the iXML document that iXMLCreator builds from a record and an existing XML text. The
 * constructor already fills outputXML; parse with a channel selection rebuilds the track list,
 * while updateChannelNames edits the stored text in inputXML. The helpers parse the result again
 * with tinyxml2 and follow a path of element names, so the checks rest on structure and order and
 * mostly not on white space. LogCapture shows which inputs count as malformed.
 */
#include "DatabaseFieldNames.h"
#include "LogCapture.h"
#include "parsers/iXMLCreator.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

namespace
{
/** Child element names of a path below BWFXML, in order. */
juce::StringArray childNames (const juce::String& xml, std::initializer_list<const char*> path)
{
    // An empty path lists the children of BWFXML itself. Each step takes the first element of that
    // name, so "TRACK" means the first track, and a step that is not found gives an empty list.
    tinyxml2::XMLDocument doc;
    doc.Parse (xml.toRawUTF8());
    auto* element = doc.FirstChildElement ("BWFXML");
    for (auto* p : path)
        element = element != nullptr ? element->FirstChildElement (p) : nullptr;

    juce::StringArray names;
    for (auto* c = element != nullptr ? element->FirstChildElement() : nullptr; c != nullptr; c = c->NextSiblingElement())
        names.add (c->Name());
    return names;
}

// An absent element and one without text both give an empty string, so an expected "" does not
// tell the two apart.
juce::String textAt (const juce::String& xml, std::initializer_list<const char*> path)
{
    tinyxml2::XMLDocument doc;
    doc.Parse (xml.toRawUTF8());
    auto* element = doc.FirstChildElement ("BWFXML");
    for (auto* p : path)
        element = element != nullptr ? element->FirstChildElement (p) : nullptr;
    return element != nullptr && element->GetText() != nullptr ? juce::String::fromUTF8 (element->GetText()) : juce::String();
}

// The document must contain STEINBERG with an ATTR_LIST, since these steps are followed without a
// null check. Names are compared without regard to case, so "medialibrary" and "MediaLibrary"
// would count as two entries of one attribute.
int countAttrs (const juce::String& xml, const juce::String& name)
{
    tinyxml2::XMLDocument doc;
    doc.Parse (xml.toRawUTF8());
    int n = 0;
    auto* list = doc.FirstChildElement ("BWFXML")->FirstChildElement ("STEINBERG")->FirstChildElement ("ATTR_LIST");
    for (auto* a = list->FirstChildElement ("ATTR"); a != nullptr; a = a->NextSiblingElement ("ATTR"))
        if (auto* nm = a->FirstChildElement ("NAME"))
            n += nm->GetText() != nullptr && juce::String (nm->GetText()).equalsIgnoreCase (name) ? 1 : 0;
    return n;
}
} // namespace

TEST (iXMLCreator, EmptyInputBuildsTheFullDocumentWithoutLogging)
{
    records::test::LogCapture log;
    MarlSound sound;
    // Both properties are numbers, but they are treated differently: the bit depth leaves its
    // element empty, while the tempo does appear as an attribute value.
    sound.setProperty (metadata::bitDepth, 24);
    sound.setProperty (metadata::bpm, 120);
    iXMLCreator creator (sound, {});

    auto out = creator.outputXML;
    EXPECT_EQ (childNames (out, {}).joinIntoString (","), "IXML_VERSION,NOTE,SPEED,HISTORY,TAKE,SCENE,PROJECT,BEXT,STEINBERG");
    EXPECT_EQ (textAt (out, { "IXML_VERSION" }), "1.61");
    EXPECT_EQ (childNames (out, { "SPEED" }).joinIntoString (","), "BIT_DEPTH,DIGITIZER_SAMPLE_RATE");
    EXPECT_EQ (textAt (out, { "SPEED", "BIT_DEPTH" }), ""); // a number is not a text field
    EXPECT_EQ (childNames (out, { "BEXT" }).joinIntoString (","),
               "BWF_ORIGINATOR,BWF_ORIGINATOR_REFERENCE,BWF_DESCRIPTION,BWF_ORIGINATION_DATE,BWF_ORIGINATION_TIME,BWF_VERSION,BWF_CODING_HISTORY");
    EXPECT_EQ (textAt (out, { "BEXT", "BWF_VERSION" }), "1.0");
    EXPECT_EQ (childNames (out, { "STEINBERG", "ATTR_LIST" }).size(), 19);
    EXPECT_TRUE (out.contains ("<NAME>MusicalTempo</NAME>\n                <VALUE>120</VALUE>") || out.contains ("<VALUE>120</VALUE>"));
    // A track list is not made up when neither the input nor a channel selection asks for one.
    EXPECT_FALSE (out.contains ("TRACK_LIST"));
    // Empty input is the normal case of a file without iXML, so it must not be logged as an error.
    EXPECT_EQ (log.count ("iXMLCreator"), 0);
}

TEST (iXMLCreator, KnownElementsAreUpdatedInPlaceAndUnknownOnesKept)
{
    MarlSound sound;
    sound.setProperty (metadata::bwavDescription, "new");
    sound.setProperty (metadata::library, "Lib");
    // The input mixes an old version number, unknown elements, an attribute without a name, and a
    // known attribute whose name differs in case.
    iXMLCreator creator (sound, "<BWFXML><IXML_VERSION>1.5</IXML_VERSION><CUSTOM>keep</CUSTOM>"
                                "<BEXT><BWF_DESCRIPTION>old</BWF_DESCRIPTION><MINE>x</MINE></BEXT>"
                                "<STEINBERG><ATTR_LIST><ATTR><VALUE>no name</VALUE></ATTR>"
                                "<ATTR><TYPE>string</TYPE><NAME>medialibrary</NAME><VALUE>Old</VALUE></ATTR></ATTR_LIST></STEINBERG></BWFXML>");
    auto out = creator.outputXML;
    // Elements that were there keep their places, the unknown CUSTOM included. The missing ones
    // follow behind them in the usual order.
    EXPECT_EQ (childNames (out, {}).joinIntoString (","), "IXML_VERSION,CUSTOM,BEXT,STEINBERG,NOTE,SPEED,HISTORY,TAKE,SCENE,PROJECT");
    EXPECT_EQ (textAt (out, { "IXML_VERSION" }), "1.61");
    // Inside BEXT the updated description ends up behind the unknown element, so MINE is now
    // first.
    EXPECT_EQ (childNames (out, { "BEXT" })[0], "MINE");
    EXPECT_EQ (textAt (out, { "BEXT", "BWF_DESCRIPTION" }), "new");
    EXPECT_EQ (countAttrs (out, "MediaLibrary"), 1);
    // The 19 known attributes plus the nameless one, which is kept. The old "medialibrary" entry
    // is replaced and does not add to the count.
    EXPECT_EQ (childNames (out, { "STEINBERG", "ATTR_LIST" }).size(), 1 + 19);
    EXPECT_TRUE (out.contains ("<VALUE>Lib</VALUE>"));
}

TEST (iXMLCreator, TrackListRebuildForAChannelSelection)
{
    MarlSound sound;
    iXMLCreator fresh (sound, {});
    // The flags select channels 1 and 3 of three. With no names to take over, a track is named
    // after its original channel number, so the second one is called "3".
    fresh.parse ({}, { true, false, true });
    EXPECT_EQ (textAt (fresh.outputXML, { "TRACK_LIST", "TRACK_COUNT" }), "2");
    EXPECT_TRUE (fresh.outputXML.contains ("<NAME>3</NAME>"));
    EXPECT_EQ (childNames (fresh.outputXML, { "TRACK_LIST", "TRACK" }).joinIntoString (","), "NAME,INTERLEAVE_INDEX,CHANNEL_INDEX");

    const juce::String stereo = "<BWFXML><TRACK_LIST><TRACK_COUNT>2</TRACK_COUNT>"
                                "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>L</NAME></TRACK>"
                                "<TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME>R</NAME></TRACK>"
                                "</TRACK_LIST></BWFXML>";
    iXMLCreator creator (sound, stereo);
    // Keeps only the right channel. Its name and CHANNEL_INDEX still refer to the source, but
    // INTERLEAVE_INDEX is counted anew: R was 2 and becomes 1 as the only track left.
    creator.parse (stereo, { false, true });
    EXPECT_EQ (textAt (creator.outputXML, { "TRACK_LIST", "TRACK_COUNT" }), "1");
    EXPECT_EQ (textAt (creator.outputXML, { "TRACK_LIST", "TRACK", "NAME" }), "R");
    EXPECT_EQ (textAt (creator.outputXML, { "TRACK_LIST", "TRACK", "CHANNEL_INDEX" }), "2");
    EXPECT_EQ (textAt (creator.outputXML, { "TRACK_LIST", "TRACK", "INTERLEAVE_INDEX" }), "1");
    // getChannelNamesString reads inputXML, so the rebuilt document has to be copied there first.
    creator.inputXML = creator.outputXML;
    EXPECT_EQ (creator.getChannelNamesString(), "R");
}

TEST (iXMLCreator, RenamingWorksOnTheStoredDocument)
{
    MarlSound sound;
    sound.setProperty (metadata::bwavDescription, "from the record");
    const juce::String doc = "<BWFXML><BEXT><BWF_DESCRIPTION>stored</BWF_DESCRIPTION></BEXT><TRACK_LIST><TRACK_COUNT>2</TRACK_COUNT>"
                             "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX></TRACK>"
                             "<TRACK><NAME>B</NAME><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX></TRACK></TRACK_LIST></BWFXML>";
    iXMLCreator creator (sound, doc);
    // The quotes keep the comma inside the second name. That makes three names for two tracks, and
    // the surplus "Extra" is dropped.
    creator.updateChannelNames ("Left, \"Right, wide\", Extra");
    // The record holds another description, yet the stored one stays: renaming does not bring in
    // values from the record.
    EXPECT_EQ (textAt (creator.outputXML, { "BEXT", "BWF_DESCRIPTION" }), "stored");
    // The first track had no NAME; the new one is put ahead of its other children.
    EXPECT_EQ (childNames (creator.outputXML, { "TRACK_LIST", "TRACK" })[0], "NAME");
    EXPECT_EQ (creator.getChannelNamesString(), "Left,\"Right, wide\"");
    // Both texts are updated together, so a second rename or a read of the names starts from this
    // result.
    EXPECT_EQ (creator.inputXML, creator.outputXML);

    // Without a track list there is nothing to rename, and neither text changes.
    iXMLCreator noList (sound, "<BWFXML><NOTE>n</NOTE></BWFXML>");
    auto before = noList.outputXML;
    noList.updateChannelNames ("A,B");
    EXPECT_EQ (noList.outputXML, before);
    EXPECT_EQ (noList.inputXML, "<BWFXML><NOTE>n</NOTE></BWFXML>");
}

TEST (iXMLCreator, ChannelNameListFallsBackToInterleaveIndex)
{
    MarlSound sound;
    // The count says 1 but all three tracks are listed, so the number is not used as a limit. The
    // last track has neither a name nor an index and gives an empty entry, hence the trailing
    // comma.
    iXMLCreator creator (sound, "<BWFXML><TRACK_LIST><TRACK_COUNT>1</TRACK_COUNT>"
                                "<TRACK><NAME>L</NAME></TRACK><TRACK><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX></TRACK><TRACK/>"
                                "</TRACK_LIST></BWFXML>");
    EXPECT_EQ (creator.getChannelNamesString(), "L,2,");

    // A track list without TRACK_COUNT yields no names at all, even though its track has one.
    iXMLCreator noCount (sound, "<BWFXML><TRACK_LIST><TRACK><NAME>L</NAME></TRACK></TRACK_LIST></BWFXML>");
    EXPECT_EQ (noCount.getChannelNamesString(), "");
}

TEST (iXMLCreator, MalformedInputIsLoggedOnceAndRebuilt)
{
    records::test::LogCapture log;
    MarlSound sound;
    // Text that cannot be parsed is handled like empty input after one log line. The second
    // creator logs nothing, so the count over both is 1.
    iXMLCreator broken (sound, "<BWFXML><NOTE>unclosed");
    iXMLCreator empty (sound, {});
    EXPECT_EQ (broken.outputXML, empty.outputXML);
    EXPECT_EQ (log.count ("iXMLCreator::parse:"), 1);
}
