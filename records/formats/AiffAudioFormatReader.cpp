/*
 * Walks the chunks of an AIFF or AIFC stream and records where the common fields and samples lie,
 * so that JUCE's reader can be vetted before use and the rewrite can copy bytes directly. The walk
 * fills the layout; the checks and getSoundData only read it, so they mean nothing before doRead
 * has run. Doubtful sizes and counts do not stop the walk but set flags, while a body that runs
 * past the end of the stream ends it early.
 */
#include "AiffAudioFormatReader.h"

#include "ChunkText.h"

namespace chunked
{
namespace
{
    const juce::uint32 formId = MetadataChunk::idFromString ("FORM");
    const juce::uint32 aiffId = MetadataChunk::idFromString ("AIFF");
    const juce::uint32 aifcId = MetadataChunk::idFromString ("AIFC");
    const juce::uint32 commId = MetadataChunk::idFromString ("COMM");
    const juce::uint32 ssndId = MetadataChunk::idFromString ("SSND");
    const juce::uint32 ixmlId = MetadataChunk::idFromString ("iXML");
    const juce::uint32 markId = MetadataChunk::idFromString ("MARK");
    const juce::uint32 comtId = MetadataChunk::idFromString ("COMT");
} // namespace

bool AiffFileLayout::hasIntegerSamples() const noexcept
{
    if (! hasCommon || numChannels <= 0)
        return false;

    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return false;

    // A plain AIFF has no compression type. An AIFC qualifies only with a type that stores
    // uncompressed integers; one too short to name its type keeps 0 and is refused.
    return ! isAifc
           || compressionType == MetadataChunk::idFromString ("NONE")
           || compressionType == MetadataChunk::idFromString ("twos")
           || compressionType == MetadataChunk::idFromString ("sowt");
}

bool AiffFileLayout::hasFloatSamples() const noexcept
{
    if (! hasCommon || ! isAifc || numChannels <= 0)
        return false;

    const bool fl32 = compressionType == MetadataChunk::idFromString ("fl32") || compressionType == MetadataChunk::idFromString ("FL32");
    const bool fl64 = compressionType == MetadataChunk::idFromString ("fl64") || compressionType == MetadataChunk::idFromString ("FL64");
    // Type and width must agree: "fl32" with 16 bits declared is not taken as float.
    return (fl32 && bitsPerSample == 32) || (fl64 && bitsPerSample == 64);
}

bool AiffFileLayout::hasReadableFrames() const noexcept
{
    // The frame limit is in bytes: at 32 bits, 1440 channels give 5760 and pass, 1441 give 5764
    // and fail.
    return hasCommon && ! commonCut && numChannels > 0
           && (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32)
           && numChannels * (bitsPerSample / 8) <= 5760;
}

bool AiffFileLayout::isLittleEndian() const noexcept
{
    return isAifc && compressionType == MetadataChunk::idFromString ("sowt");
}

AiffAudioFormatReader::AiffAudioFormatReader (juce::InputStream* sourceStream)
    : LibraryBackedReader (sourceStream, "AIFF file")
{
    juce::AiffAudioFormat library;
    // Called from this body and not from the base constructor, because the layout and this class's
    // overrides are not in place until the base is built.
    open (library);
}

void AiffAudioFormatReader::doRead (juce::InputStream* in, bool storeChunks)
{
    layout = {};
    const auto totalLength = in->getTotalLength();

    // Ids are read with readInt, which is little-endian, and sizes with readIntBigEndian. The
    // writer uses the same pairing, so ids compare and copy without swapping.
    if ((juce::uint32) in->readInt() != formId)
        return;

    // The declared size counts from just after its own field: a size of 50 in a form that starts
    // at 0 ends at 58.
    juce::uint64 end = (juce::uint32) in->readIntBigEndian();
    end += (juce::uint64) in->getPosition();
    const auto formType = (juce::uint32) in->readInt();

    if (formType != aiffId && formType != aifcId)
        return;

    layout.isAifc = formType == aifcId;

    // A form that claims more than the stream holds is walked only to the real end. A negative
    // total means the length is unknown, and then the claim stands.
    if (totalLength >= 0)
        end = juce::jmin (end, (juce::uint64) totalLength);

    while ((juce::uint64) in->getPosition() + 8 <= end)
    {
        const auto id = (juce::uint32) in->readInt();
        const juce::uint64 length = (juce::uint32) in->readIntBigEndian();
        const auto bodyStart = in->getPosition();
        const auto bodyEnd = (juce::uint64) bodyStart + length;
        const bool bodyComplete = totalLength < 0 || bodyEnd <= (juce::uint64) totalLength;

        // JUCE's reader copies some bodies into memory by their claimed size.
        if (id != ssndId && ! isPlausibleBodyLength (*in, length))
            layout.countsPlausible = false;

        if (storeChunks && ! id3Only)
        {
            auto* entry = chunks.appendChunk (id);

            // The samples stay in the file: no writer writes this entry.
            if (id != ssndId)
            {
                entry->data = readBody (*in, length);
                // Reading the body moved the stream; the branches below parse it again from its
                // start.
                in->setPosition (bodyStart);
            }
        }

        if (id == commId)
        {
            // JUCE's reader takes the fixed fields whatever the chunk's length,
            // from whatever follows a short one: such a file is not handed to it.
            if (length < 18 || ! bodyComplete)
            {
                // This flag is not cleared by a later, whole "COMM" chunk, so hasReadableFrames
                // stays false for the file.
                layout.commonCut = true;
            }
            else
            {
                // Only the first 512 bytes are kept, which bounds the memory a huge claimed length
                // can take.
                layout.commonChunk = readBody (*in, juce::jmin (length, (juce::uint64) 512));
                in->setPosition (bodyStart);
                layout.hasCommon = true;
                layout.numChannels = (juce::uint16) in->readShortBigEndian();
                layout.numFrames = (juce::uint32) in->readIntBigEndian();
                layout.bitsPerSample = (juce::uint16) in->readShortBigEndian();
                in->read (layout.sampleRateBytes, 10);

                // The compression type follows the 18 fixed bytes, so it exists only from a length
                // of 22.
                if (layout.isAifc && length >= 22)
                    layout.compressionType = (juce::uint32) in->readInt();
            }
        }
        else if (id == ssndId && length >= 8)
        {
            const auto offset = (juce::uint32) in->readIntBigEndian();
            in->readIntBigEndian(); // block size

            // Compared in 64 bits, so a huge offset cannot wrap and pass. With length 108 and
            // offset 4, the samples start 12 bytes into the body and take 96 bytes.
            if ((juce::uint64) offset + 8 <= length)
            {
                layout.hasSoundData = true;
                layout.sampleStart = bodyStart + 8 + offset;
                layout.soundDataBytes = length - 8 - offset;
                layout.soundDataComplete = bodyComplete;
            }
        }
        else if (id == markId || id == comtId)
        {
            // JUCE's reader walks this many entries whatever the chunk holds;
            // a marker or a comment takes at least 8 bytes, of the chunk as
            // far as the file really holds it.
            const auto count = (juce::uint64) (juce::uint16) in->readShortBigEndian();
            const juce::uint64 minimumEntry = 8;
            const auto held = bodyComplete ? length : (juce::uint64) juce::jmax ((juce::int64) 0, totalLength - bodyStart);

            // The 2-byte count comes off first: 34 bytes held leave 32, room for 4 entries, so a
            // count of 5 is implausible.
            if (held < 2 || count * minimumEntry > held - 2)
                layout.countsPlausible = false;
        }
        else if (id == ixmlId)
        {
            auto body = readBody (*in, length);

            if (! body.isEmpty())
                metadataValues.set ("iXML", decodeChunkText (body.getData(), body.getSize()));
        }

        // Nothing can follow a body that is cut off. Returning here leaves walkComplete false,
        // which the rewrite's final check relies on.
        if (! bodyComplete)
            return;

        // Seeks from the body's start whatever the branches consumed. Odd bodies are followed by a
        // pad byte that their length omits: a length of 5 advances 6.
        in->setPosition ((juce::int64) (bodyEnd + (length & 1)));
    }

    layout.walkComplete = true;
}

bool AiffAudioFormatReader::isSafeForLibraryReader() const
{
    return layout.countsPlausible && layout.hasReadableFrames();
}

std::optional<LibraryBackedReader::SoundData> AiffAudioFormatReader::getSoundData() const
{
    if (! layout.hasSoundData)
        return SoundData {};

    return SoundData { layout.sampleStart, layout.soundDataBytes };
}

bool AiffAudioFormatReader::agreesWithLibraryReader (const juce::AudioFormatReader& library) const
{
    // The frame count is not compared here; replaceMetadataInFile checks it against the reader's
    // length.
    return library.numChannels == (unsigned int) layout.numChannels
           && library.bitsPerSample == (unsigned int) layout.bitsPerSample;
}

} // namespace chunked
