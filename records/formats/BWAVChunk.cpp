/*
 * Converts between "bwav ..." metadata values and the bytes of a "bext" body, using one table of
 * field offsets for both directions. Building starts from a zeroed block and fills the fields in
 * ascending order, which matters because a full field's terminator spills into the next one.
 * Parsing first copies the body into a zero-padded block, so short input reads as empty fields.
 */
#include "BWAVChunk.h"
#include "sound/TextValidation.h"

namespace chunked
{
namespace
{
    constexpr size_t descriptionOffset = 0, originatorOffset = 256, originatorRefOffset = 288,
                     dateOffset = 320, timeOffset = 330, timeRefOffset = 338, versionOffset = 346,
                     historyOffset = 602;

    juce::String valueOf (const juce::StringPairArray& values, const char* key)
    {
        return values.getValue (key, {});
    }

    juce::String fieldText (const char* field, size_t size)
    {
        // A field filled to its last byte has no terminator, so the search stops at the field's
        // size.
        return TextValidation::fromUtf8 (field, strnlen (field, size));
    }

    void copyField (const juce::String& text, char* dest, size_t fieldSize)
    {
        // Cut at whole characters, like String::copyToUTF8 with a limit.
        text.copyToUTF8 (dest, fieldSize + 1);
    }
} // namespace

juce::MemoryBlock BWAVChunk::createFrom (const juce::StringPairArray& values)
{
    auto history = valueOf (values, "bwav coding history");
    const size_t fixedSize = historyOffset + 1;
    // Adding 3 and clearing the low two bits rounds up to a multiple of four: an empty history
    // gives 603 and so 604, one of 5 bytes gives 608 and so 608.
    const size_t size = (fixedSize + history.getNumBytesAsUTF8() + 3) & ~(size_t) 3;

    juce::MemoryBlock data (size + 1, true); // one spare byte for the last field's terminator
    auto* b = static_cast<char*> (data.getData());

    copyField (valueOf (values, "bwav description"), b + descriptionOffset, 256);
    copyField (valueOf (values, "bwav originator"), b + originatorOffset, 32);
    copyField (valueOf (values, "bwav originator ref"), b + originatorRefOffset, 32);
    copyField (valueOf (values, "bwav origination date"), b + dateOffset, 10);
    copyField (valueOf (values, "bwav origination time"), b + timeOffset, 8);

    // Comes after the time field, whose terminator can fall on the first byte of this one. A value
    // of 4294967301 is stored as low half 5 and high half 1; text without a number gives 0.
    const auto time = valueOf (values, "bwav time reference").getLargeIntValue();
    const auto low = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (time & 0xffffffff));
    const auto high = juce::ByteOrder::swapIfBigEndian ((juce::uint32) ((juce::uint64) time >> 32));
    std::memcpy (b + timeRefOffset, &low, 4);
    std::memcpy (b + timeRefOffset + 4, &high, 4);
    b[versionOffset] = 0;
    b[versionOffset + 1] = 0;

    history.copyToUTF8 (b + historyOffset, history.getNumBytesAsUTF8() + 1);

    const bool hasContent = b[descriptionOffset] != 0 || b[originatorOffset] != 0 || b[dateOffset] != 0
                            || b[timeOffset] != 0 || b[historyOffset] != 0 || time != 0;

    if (! hasContent)
        return {};

    // Drops the spare byte, so the stored size is a multiple of four again.
    data.setSize (size);
    return data;
}

juce::StringPairArray BWAVChunk::parse (const void* body, size_t size)
{
    // At least the fixed fields and one more byte are present, so every offset below can be read
    // even from a 300-byte body, whose date and time then come out empty.
    juce::MemoryBlock padded (juce::jmax (size, historyOffset + 1) + 1, true);
    padded.copyFrom (body, 0, size);
    auto* b = static_cast<const char*> (padded.getData());

    juce::StringPairArray values;
    values.set ("bwav description", fieldText (b + descriptionOffset, 256));
    values.set ("bwav originator", fieldText (b + originatorOffset, 32));
    values.set ("bwav originator ref", fieldText (b + originatorRefOffset, 32));
    values.set ("bwav origination date", fieldText (b + dateOffset, 10));
    values.set ("bwav origination time", fieldText (b + timeOffset, 8));

    juce::uint32 low = 0, high = 0;
    std::memcpy (&low, b + timeRefOffset, 4);
    std::memcpy (&high, b + timeRefOffset + 4, 4);
    // The high half is widened before the shift, which would otherwise lose it. Halves 5 and 1
    // give 4294967301 again.
    const auto time = (juce::int64) (((juce::uint64) juce::ByteOrder::swapIfBigEndian (high) << 32) + juce::ByteOrder::swapIfBigEndian (low));
    values.set ("bwav time reference", juce::String (time));

    // Guards the unsigned subtraction, which would wrap for a body that ends before the history.
    const auto historyBytes = size > historyOffset ? size - historyOffset : 0;
    values.set ("bwav coding history", fieldText (b + historyOffset, historyBytes));
    return values;
}
} // namespace chunked
