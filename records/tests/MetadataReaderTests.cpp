/*
 * Checks the readers that turn embedded WAV and ID3 metadata into ValueTree properties or a
 * picture file. Key and value pairs go through BEXTParser and XML text through iXMLParser, and
 * EmbeddedMetadata::apply is then given both sources at once to see which value wins. The ID3
 * tests build tags with frame and tag, apart from one read from a fixture, and compare the
 * extracted picture with the bytes put in. BEXTParser remembers reported keys across parsers, so
 * tests that look at its messages call forgetReportedKeys first and redirect std::cerr.
 */
#include "DatabaseFieldNames.h"
#include "FileComment.h"
#include "TestAudioFiles.h"
#include "formats/BWAVChunk.h"
#include "formats/MetadataFormats.h"
#include "parsers/BEXTParser.h"
#include "parsers/EmbeddedMetadata.h"
#include "parsers/FinderComment.h"
#include "parsers/ID3Parser.h"
#include "parsers/ID3Tag.h"
#include "parsers/iXMLParser.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

using namespace records::test;

namespace
{
/** Captures what is written to std::cerr while it lives. */
struct ErrorCapture
{
    // The buffer member is declared before previous, so it is already constructed when its rdbuf
    // is taken here. The call returns the buffer it replaces, which the destructor needs.
    ErrorCapture() : previous (std::cerr.rdbuf (buffer.rdbuf())) {}
    // Runs before the members are destroyed, so std::cerr is never left pointing into a dead
    // stream, even when an ASSERT leaves the test early.
    ~ErrorCapture() { std::cerr.rdbuf (previous); }
    std::string text() const { return buffer.str(); }
    std::ostringstream buffer;
    std::streambuf* previous;
};

juce::ValueTree parseIxml (const juce::String& text)
{
    iXMLParser parser (text);
    parser.parseText();
    return parser.tree.createCopy();
}

// A missing property gives an empty string too, so tests that must tell absent from empty use
// hasProperty.
juce::String prop (const juce::ValueTree& t, const juce::Identifier& id) { return t.getProperty (id).toString(); }

// Builds one ID3v2 frame: id, big-endian size of the body alone, two zero flag bytes, body. The
// size is a plain integer, while version 4 tags use syncsafe sizes. Both forms agree below 128
// bytes, so a version 4 tag built from this needs short frames; the one below has a body of 84
// bytes.
juce::MemoryBlock frame (const char* id, const juce::MemoryBlock& body)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    out.writeIntBigEndian ((int) body.getSize());
    out.writeShort (0);
    out << body;
    return out.getMemoryBlock();
}

// Puts the ten-byte ID3v2 header in front of the joined frames. Its length field leaves out the
// header and carries seven bits per byte, so 300 bytes of frames are stored as 00 00 02 2c, that
// is 2 * 128 + 44.
juce::MemoryBlock tag (std::initializer_list<juce::MemoryBlock> frames, int version = 3)
{
    juce::MemoryOutputStream body;
    for (auto& f : frames)
        body << f;
    juce::MemoryOutputStream out;
    out.write ("ID3", 3);
    out.writeByte ((char) version);
    out.writeByte (0);
    out.writeByte (0);
    out.writeIntBigEndian ((int) ID3Tag::syncsafe ((juce::uint32) body.getDataSize()));
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}
} // namespace

TEST (BEXTParser, StoresBroadcastWaveValuesAndReportsTheRest)
{
    // The false makes key lookup case-sensitive. Otherwise "Bwav Description" below would
    // overwrite the value of "bwav description" instead of being a key of its own.
    juce::StringPairArray values (false);
    values.set ("bwav description", "Heavy RAIN");
    values.set ("bwav originator", "Rec");
    values.set ("bwav originator ref", "ref");
    values.set ("bwav origination date", "2020-01-02");
    values.set ("bwav origination time", "");
    values.set ("bwav time reference", "4800");
    values.set ("bwav coding history", "A=PCM");
    values.set ("ISFT", "Lavf");
    values.set ("ICRD", "2020");
    values.set ("INAM", "Title");
    values.set ("iXML", "<BWFXML/>");
    values.set ("Bwav Description", "other case");

    BEXTParser::forgetReportedKeys();
    ErrorCapture errors;
    BEXTParser parser (values);
    parser.parseMetadataValues();

    auto& t = parser.tree;
    EXPECT_EQ (prop (t, metadata::bwavDescription), "Heavy RAIN");
    EXPECT_EQ (prop (t, metadata::description), "Heavy RAIN");
    EXPECT_EQ (prop (t, metadata::description_normalized), "heavy rain");
    EXPECT_EQ (prop (t, metadata::bwavOriginator), "Rec");
    EXPECT_EQ (prop (t, metadata::bwavOriginiatorRef), "ref");
    EXPECT_EQ (prop (t, metadata::bwavOriginationDate), "2020-01-02");
    // The time was set to an empty string and must still be stored. Comparing text would not show
    // that, as prop gives the same for a missing property.
    EXPECT_TRUE (t.hasProperty (metadata::bwavOriginationTime));
    EXPECT_EQ (prop (t, metadata::bwavCodingHistory), "A=PCM");
    // The description gives three properties, and originator, reference, date, time and coding
    // history one each. A reported key that was stored as well would raise the count.
    EXPECT_EQ (t.getNumProperties(), 8);

    auto text = errors.text();
    // There are two message forms: these three keys are reported as unknown BEXT, while INAM and
    // the oddly cased key get the general "Key: ... Value: ..." line.
    EXPECT_NE (text.find ("Unknown BEXT: bwav time reference:4800\n"), std::string::npos);
    EXPECT_NE (text.find ("Unknown BEXT: ISFT:Lavf\n"), std::string::npos);
    EXPECT_NE (text.find ("Unknown BEXT: ICRD:2020\n"), std::string::npos);
    EXPECT_NE (text.find ("Key: INAM Value: Title\n"), std::string::npos);
    EXPECT_NE (text.find ("Key: Bwav Description Value: other case\n"), std::string::npos);
    EXPECT_EQ (text.find ("iXML"), std::string::npos);
}

// Four threads parse 50 times each, so 200 parses may print just one line per unhandled key, while
// each parser still fills its own tree.
TEST (BEXTParser, ReportsEachUnhandledKeyOncePerProcessFromAnyThread)
{
    BEXTParser::forgetReportedKeys();
    juce::StringPairArray values (false);
    values.set ("bwav description", "Rain");
    values.set ("bwav time reference", "4800");
    values.set ("MetaDataSource", "WAV");
    values.set ("INAM", "Title");

    ErrorCapture errors;
    // The same keys in every file, parsed on several threads at once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&values] {
            for (int file = 0; file < 50; ++file)
            {
                BEXTParser parser (values);
                parser.parseMetadataValues();
                EXPECT_EQ (prop (parser.tree, metadata::description), "Rain");
            }
        });
    // The threads hold values by reference, so they must end before it is changed below, and
    // before the captured text is read.
    for (auto& t : threads)
        t.join();

    auto count = [text = errors.text()] (const std::string& line) {
        size_t n = 0;
        for (auto at = text.find (line); at != std::string::npos; at = text.find (line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ (count ("Unknown BEXT: bwav time reference:4800\n"), 1u);
    EXPECT_EQ (count ("Unknown BEXT: MetaDataSource:WAV\n"), 1u);
    EXPECT_EQ (count ("Key: INAM Value: Title\n"), 1u);

    // Later files report only a key never seen before.
    const auto before = errors.text().size();
    values.set ("ICMT", "note");
    BEXTParser later (values);
    later.parseMetadataValues();
    // Only the text added since the earlier length is compared, so a repeat of one of the first
    // three reports would fail here too.
    EXPECT_EQ (errors.text().substr (before), "Key: ICMT Value: note\n");
}

TEST (iXMLParser, MapsKnownElementsAtAnyDepth)
{
    auto t = parseIxml (juce::CharPointer_UTF8 (
        "<?xml version=\"1.0\"?><BWFXML><BEXT><BWF_DESCRIPTION>Caf\xc3\xa9 Rain</BWF_DESCRIPTION>"
        "<bwf_Originator>Rec</bwf_Originator><BWF_ORIGINATOR_REFERENCE>R1</BWF_ORIGINATOR_REFERENCE>"
        "<BWF_ORIGINATION_DATE>2020-01-01</BWF_ORIGINATION_DATE></BEXT>"
        "<HISTORY><ORIGINAL_FILENAME>orig.wav</ORIGINAL_FILENAME></HISTORY><SCENE>12</SCENE><TAKE>3</TAKE>"
        "<PROJECT>Film</PROJECT><NOTE>first</NOTE><note>lower</note><NOTES>second &amp; last</NOTES>"
        "<STEINBERG><ATTR_LIST>"
        "<ATTR><TYPE>string</TYPE><NAME>MediaLibrary</NAME><VALUE>My Lib</VALUE></ATTR>"
        "<ATTR><NAME>MediaArtist</NAME><VALUE>no type</VALUE></ATTR>"
        "<ATTR><TYPE>string</TYPE><NAME>medialibrary</NAME><VALUE>wrong case</VALUE></ATTR>"
        "<ATTR><TYPE>string</TYPE><NAME>MusicalTempo</NAME><VALUE>120</VALUE></ATTR>"
        "<ATTR><TYPE>string</TYPE><NAME>ReleaseDate</NAME><VALUE>2001</VALUE></ATTR>"
        "</ATTR_LIST></STEINBERG></BWFXML><BWFXML><TAKE>99</TAKE></BWFXML>"));

    EXPECT_EQ (prop (t, metadata::description), juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 Rain")));
    EXPECT_EQ (prop (t, metadata::description_normalized), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 rain")));
    EXPECT_EQ (prop (t, metadata::bwavDescription), prop (t, metadata::description));
    EXPECT_EQ (prop (t, metadata::bwavOriginator), "Rec");
    EXPECT_EQ (prop (t, metadata::bwavOriginiatorRef), "R1");
    EXPECT_EQ (prop (t, metadata::bwavOriginationDate), "2020-01-01");
    EXPECT_EQ (prop (t, metadata::originalFilename), "orig.wav");
    EXPECT_EQ (prop (t, metadata::originalFilename_normalized), "orig.wav");
    EXPECT_EQ (prop (t, metadata::scene), "12");
    // The TAKE of 99 stands in a second BWFXML element after the first has closed, and must not be
    // read.
    EXPECT_EQ (prop (t, metadata::take), "3");
    EXPECT_EQ (prop (t, metadata::project_normalized), "film");
    // NOTE, note and NOTES all feed this property whatever their case, and the last in document
    // order wins.
    EXPECT_EQ (prop (t, metadata::notes), "second & last");
    // Unlike element names, ATTR names are matched with case, so the later medialibrary entry does
    // not replace this value.
    EXPECT_EQ (prop (t, metadata::library), "My Lib");
    EXPECT_EQ (prop (t, metadata::library_normalized), "my lib");
    // The MediaArtist entry has no TYPE, which is enough for it to be passed over.
    EXPECT_FALSE (t.hasProperty (metadata::artist));
    EXPECT_EQ (prop (t, metadata::bpm), "120");
    EXPECT_EQ (prop (t, metadata::releaseDate), "2001");
    EXPECT_FALSE (t.hasProperty ("releaseDate_normalized"));
}

TEST (iXMLParser, EmptyElementsNeverEraseAndBrokenDocumentsGiveNothing)
{
    auto t = parseIxml ("<BWFXML><BWF_DESCRIPTION></BWF_DESCRIPTION><NOTE> a </NOTE></BWFXML>");
    EXPECT_FALSE (t.hasProperty (metadata::description));
    EXPECT_EQ (prop (t, metadata::notes), " a "); // whitespace is kept

    // The third text is well-formed and holds a NOTE, so it shows that the root element must be
    // BWFXML.
    for (auto* text : { "", "<BWFXML><oops", "<OTHER><NOTE>x</NOTE></OTHER>", "not xml at all" })
        EXPECT_EQ (parseIxml (text).getNumProperties(), 0) << text;
}

// TRACK_COUNT sets the number of comma-separated slots, and INTERLEAVE_INDEX, counted from 1,
// picks the slot for each name, whatever the order of the TRACK elements.
TEST (iXMLParser, TrackListGivesTheChannelOrderByInterleaveIndex)
{
    auto list = [] (const char* inner) { return parseIxml (juce::String ("<BWFXML><TRACK_LIST>") + inner + "</TRACK_LIST></BWFXML>"); };

    EXPECT_EQ (prop (list ("<TRACK_COUNT>2</TRACK_COUNT><TRACK><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME>R</NAME></TRACK>"
                           "<TRACK><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>L</NAME></TRACK>"),
                     metadata::channelOrder),
               "L,R");
    EXPECT_EQ (prop (list ("<TRACK_COUNT>3</TRACK_COUNT><TRACK><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME>B</NAME></TRACK>"), metadata::channelOrder), ",B,");
    // Indexes 3 and 0 both fall outside 1 to 2, so the names are dropped and two empty slots leave
    // one comma.
    EXPECT_EQ (prop (list ("<TRACK_COUNT>2</TRACK_COUNT><TRACK><INTERLEAVE_INDEX>3</INTERLEAVE_INDEX><NAME>X</NAME></TRACK>"
                           "<TRACK><INTERLEAVE_INDEX>0</INTERLEAVE_INDEX><NAME>Y</NAME></TRACK>"),
                     metadata::channelOrder),
               ",");

    // A missing, zero, negative, non-numeric or enormous count gives no property at all, rather
    // than an empty one.
    for (auto* count : { "", "<TRACK_COUNT>0</TRACK_COUNT>", "<TRACK_COUNT>-2</TRACK_COUNT>", "<TRACK_COUNT>two</TRACK_COUNT>",
                         "<TRACK_COUNT>2000000000</TRACK_COUNT>" })
        EXPECT_FALSE (list (count).hasProperty (metadata::channelOrder)) << count;
}

TEST (FinderComment, GoesIntoNotesWhenThereIsADescriptionElseIntoDescription)
{
    juce::File file ("/tmp/any.wav");
    FileComment::setSource ([] (const juce::File&) { return juce::String ("from the finder"); });

    juce::ValueTree withDescription ("Metadata Values");
    withDescription.setProperty (metadata::description, "desc", nullptr);
    withDescription.setProperty (metadata::notes, "from iXML", nullptr);
    applyFinderComment (withDescription, file);
    // The comment replaces the notes that were there instead of being added to them.
    EXPECT_EQ (prop (withDescription, metadata::notes), "from the finder");
    EXPECT_FALSE (withDescription.hasProperty (metadata::notes_normalized));

    juce::ValueTree emptyDescription ("Metadata Values");
    // A description that is present but empty counts as none, so the comment goes there and not
    // into the notes.
    emptyDescription.setProperty (metadata::description, "", nullptr);
    applyFinderComment (emptyDescription, file);
    EXPECT_EQ (prop (emptyDescription, metadata::description), "from the finder");

    // Takes the test's source away so that later tests do not see it. An empty comment must then
    // leave the tree without even an empty property.
    FileComment::setSource ({});
    EXPECT_EQ (readFinderComment (file), "");
    juce::ValueTree untouched ("Metadata Values");
    applyFinderComment (untouched, file);
    EXPECT_EQ (untouched.getNumProperties(), 0);
}

TEST (ID3Parser, FindsTheFirstPictureFrameWithinItsBounds)
{
    ScratchFolder tmp;
    auto out = tmp.getChildFile ("art.jpg");
    auto picture = noise (300, 5);

    // An APIC body is an encoding byte, the MIME type with its zero, a picture type byte, the
    // description with its zero, then picture data up to the frame end. The explicit lengths below
    // include those zeros: 9 + 1 and 4 + 1.
    juce::MemoryOutputStream apic;
    apic.writeByte (0);
    apic.write ("image/png\0", 10);
    apic.writeByte (3);
    apic.write ("desc\0", 5);
    apic << picture;

    auto title = frame ("TIT2", juce::MemoryBlock ("\0Title", 6));
    ASSERT_TRUE (ID3Parser::readAttachedPicture (tag ({ title, frame ("APIC", apic.getMemoryBlock()) }), out));
    juce::MemoryBlock written;
    out.loadFileAsData (written);
    EXPECT_EQ (written, picture);

    // an existing destination is replaced, not appended to
    ASSERT_TRUE (ID3Parser::readAttachedPicture (tag ({ frame ("APIC", apic.getMemoryBlock()) }), out));
    EXPECT_EQ (out.getSize(), (juce::int64) picture.getSize());

    // a frame that reaches past the block
    auto cut = tag ({ frame ("APIC", apic.getMemoryBlock()) });
    // The size fields in the tag and frame headers keep their old values, now ten bytes more than
    // the block holds.
    cut.setSize (cut.getSize() - 10);
    EXPECT_FALSE (ID3Parser::readAttachedPicture (cut, out));

    // MIME type without terminator inside the frame: bounded by the frame end
    juce::MemoryOutputStream noTerminator;
    noTerminator.writeByte (0);
    noTerminator.write ("image/png", 9);
    auto unterminated = tag ({ frame ("APIC", noTerminator.getMemoryBlock()), frame ("TXXX", noise (50)) });
    // The search for the terminator has to stop before the TXXX frame. That leaves no bytes for a
    // picture, which still counts as success and gives an empty file.
    EXPECT_TRUE (ID3Parser::readAttachedPicture (unterminated, out));
    EXPECT_EQ (out.getSize(), 0);

    EXPECT_FALSE (ID3Parser::readAttachedPicture ({}, out));
    EXPECT_FALSE (ID3Parser::readAttachedPicture (tag ({ title }), out));
}

TEST (ID3Parser, Utf16DescriptionsEndOnTwoZeroBytes)
{
    ScratchFolder tmp;
    auto out = tmp.getChildFile ("art.png");
    auto picture = noise (64, 7);
    juce::MemoryOutputStream apic;
    apic.writeByte (1);
    apic.write ("image/png\0", 10);
    apic.writeByte (3);
    // The bytes are ff fe, 41 00, 42 00 and the terminator 00 00. Looking for two zeros at any
    // offset would match the high byte of B with the first terminator byte and leave a stray zero
    // before the picture, so the search must go in steps of two. The literal is split because an A
    // right after \xfe would be taken as another hex digit.
    apic.write ("\xff\xfe"
                "A\0B\0\0\0",
                8); // UTF-16 "AB" whose code units hold zero bytes
    apic << picture;
    ASSERT_TRUE (ID3Parser::readAttachedPicture (tag ({ frame ("APIC", apic.getMemoryBlock()) }, 4), out));
    juce::MemoryBlock written;
    out.loadFileAsData (written);
    EXPECT_EQ (written, picture);
}

TEST (ID3Tag, RoundTripKeepsRepeatedFramesFlagsAndOrder)
{
    auto original = tag ({ frame ("TIT2", juce::MemoryBlock ("\0a", 2)), frame ("TXXX", juce::MemoryBlock ("\0one\0x", 6)), frame ("TXXX", juce::MemoryBlock ("\0two\0y", 6)) });
    // Ten bytes of tag header, then four of id and four of size, lead to the first flag byte at
    // offset 18.
    static_cast<char*> (original.getData())[10 + 8] = 0x40; // a flag byte of the first frame
    int version = 0;
    chunked::ChunkCollection frames;
    ASSERT_TRUE (ID3Tag::parse (original, version, frames));
    EXPECT_EQ (version, 3);
    EXPECT_EQ (frames.size(), 3);
    // The flag bytes 40 00 read as 0x40, not 0x4000: the first one ends up in the low byte.
    EXPECT_EQ (frames[0].flags, 0x40);
    // Comparing whole blocks covers sizes, flags and order at once, and both TXXX frames, which a
    // table keyed by id would merge.
    EXPECT_EQ (ID3Tag::write (version, frames), original);

    auto v22 = original;
    // Byte 3 is the major version. Version 2 frames have three-letter ids and three-byte sizes, so
    // the tag is refused rather than misread.
    static_cast<char*> (v22.getData())[3] = 2;
    chunked::ChunkCollection none;
    EXPECT_FALSE (ID3Tag::parse (v22, version, none));
}

TEST (EmbeddedMetadata, IxmlValuesReplaceBextValuesAndEmptyOnesNeverErase)
{
    juce::StringPairArray values;
    values.set ("bwav description", "from bext");
    values.set ("bwav originator", "Bext Rec");
    // The description is in both sources and the iXML one must win. The originator is empty here,
    // so the value from the bext key must stay.
    values.set ("iXML", "<BWFXML><BEXT><BWF_DESCRIPTION>from ixml</BWF_DESCRIPTION><BWF_ORIGINATOR></BWF_ORIGINATOR></BEXT></BWFXML>");

    juce::ValueTree target ("Metadata Values");
    target.setProperty (metadata::notes, "kept", nullptr);
    ErrorCapture quiet;
    EmbeddedMetadata::apply (values, target);

    EXPECT_EQ (prop (target, metadata::description), "from ixml");
    EXPECT_EQ (prop (target, metadata::description_normalized), "from ixml");
    EXPECT_EQ (prop (target, metadata::bwavOriginator), "Bext Rec");
    EXPECT_EQ (prop (target, metadata::notes), "kept");
    EXPECT_TRUE (prop (target, metadata::iXMLDump).startsWith ("<BWFXML>"));
}

TEST (EmbeddedMetadata, ReadPathOverAWholeFile)
{
    ScratchFolder tmp;
    juce::StringPairArray bext;
    bext.set ("bwav description", "Thunder");
    auto f = writeFile (tmp.getChildFile ("t.wav"),
                        makeWav ({ { "bext", chunked::BWAVChunk::createFrom (bext) }, { "fmt ", wavFormat (1, 48000, 16) }, { "iXML", text ("<BWFXML><SCENE>4</SCENE></BWFXML>") }, { "data", noise (100) } }));
    juce::AudioFormatManager manager;
    chunked::registerBasicFormats (manager);
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (f));
    ASSERT_NE (reader, nullptr);

    juce::ValueTree target ("Metadata Values");
    ErrorCapture quiet;
    // The keys come from a real reader this time, which shows that it uses the same names apply
    // looks for; the test above writes them by hand.
    EmbeddedMetadata::apply (reader->metadataValues, target);
    EXPECT_EQ (prop (target, metadata::description), "Thunder");
    EXPECT_EQ (prop (target, metadata::scene), "4");
}

TEST (ID3Parser, PictureOfAVersion24TagWrittenByEyeD3)
{
    juce::MemoryBlock tagBytes;
    ASSERT_TRUE (juce::File (HARKWELL_RECORDS_FIXTURES).getChildFile ("id3/eyed3-picture.id3").loadFileAsData (tagBytes));
    ScratchFolder tmp;
    auto out = tmp.getChildFile ("cover.png");
    ASSERT_TRUE (ID3Parser::readAttachedPicture (tagBytes, out));
    juce::MemoryBlock png;
    out.loadFileAsData (png);
    ASSERT_GT (png.getSize(), 8u);
    EXPECT_EQ (std::memcmp (png.getData(), "\x89PNG", 4), 0);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (out).isValid());

    int version = 0;
    chunked::ChunkCollection frames;
    ASSERT_TRUE (ID3Tag::parse (tagBytes, version, frames));
    EXPECT_EQ (version, 4);
    // The rebuilt tag is not compared with the fixture byte for byte. What must survive is the
    // number of frames, their order and their data.
    auto rebuilt = ID3Tag::write (version, frames);
    chunked::ChunkCollection again;
    ASSERT_TRUE (ID3Tag::parse (rebuilt, version, again));
    ASSERT_EQ (again.size(), frames.size());
    for (int i = 0; i < frames.size(); ++i)
        EXPECT_EQ (again[i].data, frames[i].data);
}
