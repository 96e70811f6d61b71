/*
 * Checks how a chunk collection stores and finds file chunks by their four-character id. Ids go in
 * through idFromString, entries come back as pointers, and the checks read those entries to see
 * which one a lookup chose. The last case runs the file-level helpers against a format that has no
 * chunk support.
 */
#include "formats/ChunkAwareAudioFormat.h"
#include "formats/ChunkAwareAudioFormatReader.h"
#include "formats/ChunkCollection.h"

#include <gtest/gtest.h>

using chunked::ChunkCollection;
using chunked::MetadataChunk;

TEST (ChunkCollection, GetOrCreateReturnsTheFirstEntryOfAnIdAndKeepsItsData)
{
    ChunkCollection c;
    EXPECT_EQ (c.getChunkWithName (MetadataChunk::idFromString ("bext")), nullptr);

    auto* first = c.getOrCreateChunkWithName (MetadataChunk::idFromString ("bext"));
    ASSERT_NE (first, nullptr);
    first->data.append ("abc", 3);

    // The three bytes appended through first are still there, so the second call hands back the
    // stored entry and does not replace it.
    auto* again = c.getOrCreateChunkWithName (MetadataChunk::idFromString ("bext"));
    EXPECT_EQ (again, first);
    EXPECT_EQ (c.size(), 1);
    EXPECT_EQ (again->data.getSize(), 3u);
    EXPECT_EQ (again->flags, 0);
}

TEST (ChunkCollection, AppendKeepsRepeatedIdsInOrderAndLookupsAnswerTheFirst)
{
    ChunkCollection c;
    auto* a = c.appendChunk (MetadataChunk::idFromString ("LIST"));
    c.appendChunk (MetadataChunk::idFromString ("bext"));
    auto* b = c.appendChunk (MetadataChunk::idFromString ("LIST"));
    a->data.append ("INFO", 4);
    b->data.append ("adtl", 4);

    ASSERT_EQ (c.size(), 3);
    EXPECT_EQ (c.getChunkWithName (MetadataChunk::idFromString ("LIST")), a);
    // The second LIST entry is reached by its index, since the lookup by id answers the first.
    EXPECT_EQ (c[2].data.toString(), "adtl");
}

TEST (ChunkCollection, IdsAreComparedAsIntegers)
{
    ChunkCollection c;
    c.getOrCreateChunkWithName (MetadataChunk::idFromString ("COMM"));
    // MMOC holds the letters of COMM in reverse, so the two stay apart only if byte order counts.
    c.getOrCreateChunkWithName (MetadataChunk::idFromString ("MMOC"));
    c.getOrCreateChunkWithName (MetadataChunk::idFromString ("junk"));
    EXPECT_EQ (c.size(), 3);
    EXPECT_EQ (MetadataChunk::idToString (c[1].name), "MMOC");
}

TEST (MetadataChunk, OnlyFmtDataAndJunkAreNotMetadata)
{
    // JUNK is excluded while junk still counts as metadata, so the match is case-sensitive.
    const std::pair<const char*, bool> cases[] = {
        { "fmt ", false },
        { "data", false },
        { "JUNK", false },
        { "LIST", true },
        { "bext", true },
        { "iXML", true },
        { "ID3 ", true },
        { "COMM", true },
        { "SSND", true },
        { "junk", true },
    };

    for (auto& [id, expected] : cases)
        EXPECT_EQ (MetadataChunk (MetadataChunk::idFromString (id)).isMetadataChunk(), expected) << id;
}

TEST (ChunkAwareHelpers, FormatsAndReadersThatAreNotChunkAwareRefuseOrIgnore)
{
    juce::FlacAudioFormat flac;
    chunked::ChunkCollection chunks;
    juce::TemporaryFile temp (".flac");
    temp.getFile().replaceWithText ("not really flac");

    EXPECT_FALSE (chunked::replaceMetadataInFile (flac, temp.getFile(), {}, &chunks));
    // A refused replace must leave the file's contents as they were.
    EXPECT_EQ (temp.getFile().loadFileAsString(), "not really flac");
    EXPECT_EQ (chunked::asChunkAware (nullptr), nullptr);
}
