/*
 * Writes a record's metadata into its audio file by changing the chunks and replacing the file.
 * doMetadataReplacement takes the file's lock, reads its chunks, overlays bext, iXML and, for a
 * picture, the ID3 tag, and hands them to replaceMetadataInFile; chunks it does not touch are
 * passed along as they were read. writeSoundToDiskIfDirty wraps this for a record with a path and,
 * after a successful write, marks the record clean and passes it to the catalogue callback on the
 * message thread. Failures are returned as a short reason for the caller, and several are logged
 * as well.
 */
#include "MetadataWriteBack.h"

#include "DatabaseFieldNames.h"
#include "MarlLogger.h"
#include "formats/BWAVChunk.h"
#include "formats/ChunkAwareAudioFormat.h"
#include "formats/ChunkAwareAudioFormatReader.h"
#include "formats/FileRewriteLock.h"
#include "formats/AiffAudioFormat.h"
#include "formats/MetadataFormats.h"
#include "formats/WavAudioFormat.h"
#include "parsers/ID3Tag.h"
#include "parsers/iXMLCreator.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
const juce::uint32 id3ChunkId = chunked::MetadataChunk::idFromString ("ID3 ");
const juce::uint32 bextChunkId = chunked::MetadataChunk::idFromString ("bext");
const juce::uint32 ixmlChunkId = chunked::MetadataChunk::idFromString ("iXML");
const juce::uint32 pictureFrameId = chunked::MetadataChunk::idFromString ("APIC");

/** The "ID3 " body with the picture in place of the tag's first picture
    frame (or appended); the existing body when the picture cannot be used
    or the tag cannot be carried frame by frame, so an existing tag is never
    lost. */
juce::MemoryBlock rebuildId3Tag (const juce::MemoryBlock& existingTag, const juce::File& picture)
{
    juce::MemoryBlock pictureBytes;

    // The picture is decoded only to prove that it is an image. What goes into the tag later is
    // the file's own bytes, not a re-encoded copy.
    if (! picture.loadFileAsData (pictureBytes) || pictureBytes.isEmpty()
        || ! juce::ImageFileFormat::loadFrom (pictureBytes.getData(), pictureBytes.getSize()).isValid())
    {
        MarlLogger::getInstance().logVerbose ("MarlDatabase::doMetadataReplacement -- picture cannot be decoded:",
                                              picture.getFullPathName(), true);
        return existingTag;
    }

    chunked::ChunkCollection frames;
    // Used for a new tag. For an existing one parse sets the version, so the frames are written
    // back in the version they came from.
    int version = 3;

    if (! existingTag.isEmpty() && ! ID3Tag::parse (existingTag, version, frames))
    {
        MarlLogger::getInstance().logVerbose ("MarlDatabase::doMetadataReplacement -- ID3 tag kept as it is:",
                                              picture.getFullPathName(), true);
        return existingTag;
    }

    // Finds the first picture frame or appends one, so a second picture replaces the first and the
    // other frames keep their places.
    auto* entry = frames.getOrCreateChunkWithName (pictureFrameId);
    entry->data = ID3Tag::createPictureFrame (MetadataWriteBack::pictureMimeType (picture), pictureBytes);
    // The old flags described the old frame body, for instance a compressed one, and would be
    // wrong for the plain data set here.
    entry->flags = 0;
    return ID3Tag::write (version, frames);
}

// Encodes the XML as UTF-8 without a terminator and pads it to an even length: 5 bytes become 6,
// while 6 stay 6.
juce::MemoryBlock ixmlChunkBody (const juce::String& text)
{
    juce::MemoryBlock body (text.toRawUTF8(), text.getNumBytesAsUTF8());

    if ((body.getSize() & 1) != 0)
        body.append ("\0", 1);

    return body;
}
} // namespace

// Goes by the end of the name alone, case-sensitively, and does not look at the contents: "a.PNG"
// and "a.gif" both give image/jpeg.
juce::String MetadataWriteBack::pictureMimeType (const juce::File& picture)
{
    return picture.getFileName().endsWith (".png") ? "image/png" : "image/jpeg";
}

juce::StringPairArray MetadataWriteBack::getMetadataValuesToWrite (MarlSound* sound)
{
    // The flag makes key lookups ignore case.
    juce::StringPairArray values (true);

    if (sound == nullptr)
        return values;

    sound->refreshBextAndXML();
    const auto now = juce::Time::getCurrentTime();

    values.set ("bwav description", sound->getProperty (metadata::description).toString());
    values.set ("bwav originator", "Harkwell");
    // A new UUID for each call, so every write-back gives the file another originator reference.
    values.set ("bwav originator ref", juce::Uuid().toString());
    values.set ("bwav origination date", now.formatted ("%Y-%m-%d"));
    values.set ("bwav origination time", now.formatted ("%H:%M:%S"));
    // Only a default: doMetadataReplacement puts the file's own time reference over it, as the
    // position of a recording must survive an edit.
    values.set ("bwav time reference", "0");
    values.set ("bwav coding history", sound->getProperty (metadata::bwavCodingHistory).toString());

    // The stored iXML is the starting point, so elements the creator does not know are carried
    // along.
    iXMLCreator creator (*sound, sound->getProperty (metadata::iXMLDump).toString());
    values.set ("iXML", creator.outputXML);
    return values;
}

// Returns true only once the file has been replaced. Each failure goes through refuse, which fills
// whyNot if it was given; on success whyNot is left untouched.
bool MetadataWriteBack::doMetadataReplacement (const juce::File& file, MarlSound* sound, const juce::File& picture,
                                               juce::String* whyNot)
{
    const auto refuse = [whyNot] (const juce::String& why) {
        if (whyNot != nullptr)
            *whyNot = why;
        return false;
    };

    if (! file.hasWriteAccess())
    {
        MarlLogger::getInstance().logVerbose ("MarlDatabase::doMetadataReplacement -- read-only file:", file.getFullPathName(), true);
        return refuse ("the file is read-only");
    }

    // Held from reading the file's chunks to replacing the file, so that a
    // second write-back of the same file starts from the first one's result.
    chunked::FileRewriteLock lock (file);

    juce::AudioFormatManager manager;
    chunked::registerBasicFormats (manager);
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));

    if (reader == nullptr)
        return refuse ("the file could not be read as audio");
    if (sound == nullptr)
        return refuse ("there was no record to write");

    sound->refreshBextAndXML();
    chunked::readWithChunkStorage (*reader, false);

    const auto formatName = reader->getFormatName();
    std::unique_ptr<juce::AudioFormat> format;

    if (formatName.startsWith ("AIFF"))
        format = std::make_unique<chunked::AiffAudioFormat>();
    else if (formatName.startsWith ("FLAC"))
    {
        MarlLogger::getInstance().logVerbose ("MarlDatabase::doMetadataReplacement -- unsupported FLAC metadata replacement:",
                                              file.getFullPathName(), true);
        return refuse ("metadata is not written into FLAC files");
    }

    // True for whatever is neither AIFF nor FLAC, so an MP3 passes here as well. It is turned away
    // by the asChunkAware check below, before anything is written.
    const bool isWav = format == nullptr;

    if (isWav)
        format = std::make_unique<chunked::WavAudioFormat>();

    auto* aware = chunked::asChunkAware (reader.get());

    if (aware == nullptr)
        return refuse ("metadata is not written into files of this format"); // MP3, Ogg Vorbis and the like carry no chunks to rewrite

    auto values = getMetadataValuesToWrite (sound);
    // A file without a time reference gives an empty string here, which ends up as 0 in bext.
    values.set ("bwav time reference", reader->metadataValues.getValue ("bwav time reference", {}));

    auto& chunks = aware->chunks;

    // The picture is optional: an empty path, a missing file or a directory leaves an existing tag
    // alone without failing the write.
    if (isWav && picture.getFullPathName().isNotEmpty() && picture.exists() && ! picture.isDirectory())
    {
        auto* id3 = chunks.getOrCreateChunkWithName (id3ChunkId);
        id3->data = rebuildId3Tag (aware->id3Data, picture);
    }

    // bext belongs to WAV; an AIFF file gets its metadata through iXML alone.
    if (isWav)
        chunks.getOrCreateChunkWithName (bextChunkId)->data = chunked::BWAVChunk::createFrom (values);

    chunks.getOrCreateChunkWithName (ixmlChunkId)->data = ixmlChunkBody (values["iXML"]);

    if (chunked::replaceMetadataInFile (*format, file, {}, &chunks))
        return true;

    // The rewrite goes through a whole copy beside the file; the common
    // reason it cannot be made is a disk without room for it.
    const auto free = file.getParentDirectory().getBytesFreeOnVolume();
    // Measured after the failure, as a guess at its cause. For a file of 57600 bytes, 30000 free
    // bytes blame the disk, while 60000 give the general reason.
    const bool full = free < file.getSize();
    const juce::String why = full ? "there is not enough free space on its disk" : "the file could not be rewritten";
    // The byte counts go to the log only; the caller gets the short reason.
    const auto details = full ? " for the rewritten copy (" + juce::String (free) + " bytes free, the file takes " + juce::String (file.getSize()) + ")"
                              : juce::String();
    MarlLogger::getInstance().logError ("MarlDatabase::doMetadataReplacement -- rewrite failed:", file.getFullPathName() + ": " + why + details);
    return refuse (why);
}

// Does not read the dirty property itself, so the caller decides which records to pass. markClean
// may be empty.
void MetadataWriteBack::writeSoundToDiskIfDirty (MarlSound& sound, MarkCleanInCatalogue markClean, juce::String* whyNot)
{
    const auto path = sound.getProperty (metadata::filePath).toString();
    MarlLogger::getInstance().logVerbose ("MarlDatabase::writeSoundToDiskIfDirty", path, true);

    // The path is tested for being absolute before a juce::File is made from it, since that class
    // expects absolute paths.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).exists())
    {
        MarlLogger::getInstance().logVerbose ("MarlDatabase::writeSoundToDiskIfDirty -- file does not exist:", path, true);
        if (whyNot != nullptr)
            *whyNot = "the file does not exist";
        return;
    }

    if (! doMetadataReplacement (juce::File (path), &sound, {}, whyNot))
        return;

    // Reached only after a successful write, so a failed one stays dirty. It also comes before the
    // callback, which must receive a record that is already clean.
    sound.setProperty (metadata::dirty, 0);

    if (! markClean)
        return;

    // Asking without creating matters: getInstance would make the calling thread the message
    // thread if there was none yet.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // On the message thread the callback runs before this method returns. Elsewhere it is queued
    // with its own copy of the record, as the reference may no longer be valid by then.
    if (messageManager != nullptr && messageManager->isThisTheMessageThread())
        markClean (sound);
    else
        juce::MessageManager::callAsync ([markClean, copy = MarlSound (sound)] { markClean (copy); });
}
