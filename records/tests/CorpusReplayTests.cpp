/*
 * Feeds stored seed files, whole and cut short, to the fuzz entry points inside the ordinary test
 * run.
 */
#include "FuzzTargets.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
// The cut points advance by a 64th of the file size, but at least one byte. A 6400-byte seed is
// cut every 100 bytes, and a 40-byte seed at every length from 0 to 39.
int replay (const char* folder, int (*entry) (const std::uint8_t*, std::size_t))
{
    int files = 0;
    auto dir = juce::File (HARKWELL_RECORDS_FIXTURES).getChildFile (folder);

    for (auto& f : dir.findChildFiles (juce::File::findFiles, false))
    {
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        entry (static_cast<const std::uint8_t*> (data.getData()), data.getSize());

        // every prefix of the seed as well: cut-short files are the common malformed input
        for (size_t cut = 0; cut < data.getSize(); cut += juce::jmax ((size_t) 1, data.getSize() / 64))
            entry (static_cast<const std::uint8_t*> (data.getData()), cut);

        ++files;
    }

    return files;
}
} // namespace

// Requiring more than zero files makes an absent or empty seed folder fail and not pass unnoticed.
TEST (FuzzCorpus, WavSeedsAndTheirPrefixes) { EXPECT_GT (replay ("wav", RecordsFuzz::wavReader), 0); }
TEST (FuzzCorpus, AiffSeedsAndTheirPrefixes) { EXPECT_GT (replay ("aiff", RecordsFuzz::aiffReader), 0); }
TEST (FuzzCorpus, Id3SeedsAndTheirPrefixes) { EXPECT_GT (replay ("id3", RecordsFuzz::id3Tag), 0); }
TEST (FuzzCorpus, IxmlSeedsAndTheirPrefixes) { EXPECT_GT (replay ("ixml", RecordsFuzz::ixml), 0); }
