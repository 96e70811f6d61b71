#pragma once

#include "MetadataChunk.h"

#include <memory>
#include <vector>

namespace chunked
{
/** An ordered list of raw chunks that a reader fills and a writer writes back.

    Entries keep the order in which they were added; nothing reorders them.
    A file may hold several chunks with one id (a "LIST" "INFO" and a "LIST"
    "adtl" chunk, repeated AIFF annotation chunks, repeated ID3 frames): the
    storing parse keeps each one as an entry of its own through appendChunk,
    while getChunkWithName and getOrCreateChunkWithName always answer the
    first entry of an id, which is the one a write-back replaces.

    Pointers handed out stay valid until the collection is destroyed.
    Used by one thread at a time. */
class ChunkCollection
{
public:
    ChunkCollection() = default;
    virtual ~ChunkCollection() = default;

    /** The first entry with the id, or nullptr. */
    MetadataChunk* getChunkWithName (juce::uint32 name) const;

    /** The first entry with the id; appends a new empty one when there is
        none. Never null. */
    MetadataChunk* getOrCreateChunkWithName (juce::uint32 name);

    /** Appends a new empty entry with the id, also when the id is already
        there. Never null. */
    MetadataChunk* appendChunk (juce::uint32 name);

    int size() const noexcept { return (int) entries.size(); }
    bool isEmpty() const noexcept { return entries.empty(); }
    MetadataChunk& operator[] (int index) const { return *entries[(size_t) index]; }

    std::vector<std::shared_ptr<MetadataChunk>>::const_iterator begin() const noexcept { return entries.begin(); }
    std::vector<std::shared_ptr<MetadataChunk>>::const_iterator end() const noexcept { return entries.end(); }

private:
    std::vector<std::shared_ptr<MetadataChunk>> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChunkCollection)
};
} // namespace chunked
