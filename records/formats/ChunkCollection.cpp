/*
 * Finds chunks by a linear walk from the front, so the oldest entry of an id wins.
 */
#include "ChunkCollection.h"

namespace chunked
{
MetadataChunk* ChunkCollection::getChunkWithName (juce::uint32 name) const
{
    for (auto& entry : entries)
        if (entry->name == name)
            return entry.get();

    return nullptr;
}

MetadataChunk* ChunkCollection::getOrCreateChunkWithName (juce::uint32 name)
{
    if (auto* existing = getChunkWithName (name))
        return existing;

    return appendChunk (name);
}

MetadataChunk* ChunkCollection::appendChunk (juce::uint32 name)
{
    // Growth of the vector moves only the shared_ptrs, so chunk pointers handed out earlier stay
    // valid.
    entries.push_back (std::make_shared<MetadataChunk> (name));
    return entries.back().get();
}
} // namespace chunked
