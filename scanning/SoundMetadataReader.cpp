/*
 * One audio file, or a multi-mono set represented by its first reader, is turned into a property
 * tree that becomes a sound record. The read goes in a fixed order: embedded metadata first, then
 * the file facts, which overwrite fields of the same name, then the per-file comment, the UTF-8
 * repair and at last the search texts. A result whose sound has no fields tells the caller that
 * the file gave no record. The same code serves new and catalogued sounds; for the latter it
 * leaves identity, time added and collection membership alone.
 */
#include "SoundMetadataReader.h"

#include "DatabaseFieldNames.h"
#include "MarlLogger.h"
#include "MarlScanner.h"
#include "formats/MetadataFormats.h"
#include "parsers/EmbeddedMetadata.h"
#include "parsers/FinderComment.h"

#include <utf8.h>

namespace
{
// Made once: an Identifier made from text takes the process-wide string
// pool's lock, which the reading threads would queue on for every file.
const juce::Identifier& metadataValuesType()
{
    static const juce::Identifier type ("Metadata Values");
    return type;
}

juce::var stringArray (const juce::StringArray& items)
{
    juce::Array<juce::var> array;
    for (auto& s : items)
        array.add (s);
    return juce::var (array);
}
} // namespace

void SoundMetadataReader::registerFormats (juce::AudioFormatManager& manager)
{
    chunked::registerBasicFormats (manager);
}

bool SoundMetadataReader::hasFields (const MarlSound& sound)
{
    return sound.getMetadataTree().getNumProperties() > 0;
}

std::function<juce::String (const juce::File&)>& SoundMetadataReader::commentProvider()
{
    // The reference returned is to one process-wide function, so assigning to it changes the
    // comment source for every later read. Nothing here locks it, so it has to be replaced before
    // reading threads start.
    static std::function<juce::String (const juce::File&)> provider = [] (const juce::File& file) { return readFinderComment (file); };
    return provider;
}

SoundMetadataResult SoundMetadataReader::read (juce::AudioFormatManager& manager, const juce::File& file,
                                               const juce::Array<juce::File>& multimonoFiles, const SoundMetadataOptions& options)
{
    SoundMetadataResult result;
    const bool update = options.isUpdate && options.existingSound.isValid();
    // A ValueTree is a handle to shared data, so in an update each setProperty below changes the
    // catalogued sound's own tree. An update without a valid existing tree is treated as a new
    // sound.
    juce::ValueTree tree = update ? options.existingSound : juce::ValueTree (metadataValuesType());

    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    if (reader == nullptr)
    {
        // The return comes before any field is written, so a file that cannot be opened leaves an
        // existing record as it was.
        MarlLogger::getInstance().logError ("MarlScanner::createMetadataWithFile:", "Could not load reader for file: " + file.getFileName());
        return result;
    }

    MarlLogger::getInstance().logVerbose ("MarlScanner::createMetadataWithFile:", "Creating metadata with file: " + file.getFileName());

    // Broadcast-wave (and other reader) values, then the iXML chunk, kept
    // whole and mapped to fields; its values win over bext's.
    EmbeddedMetadata::apply (reader->metadataValues, tree);

    // Identity and file facts.
    const auto path = file.getFullPathName();
    // The uuid identifies the sound across rescans, so only a new record is given one.
    if (! update)
        tree.setProperty (metadata::uuid, juce::Uuid().toString(), nullptr);
    tree.setProperty (metadata::filename, file.getFileName(), nullptr);
    tree.setProperty (metadata::filename_normalized, file.getFileName().toLowerCase(), nullptr);
    tree.setProperty (metadata::filePath, path, nullptr);
    tree.setProperty (metadata::filePath_normalized, path.toLowerCase(), nullptr);
    tree.setProperty (metadata::dirty, 0, nullptr);
    tree.setProperty (metadata::maintenanceTransaction, options.maintenanceTransaction, nullptr);
    if (! update)
        tree.setProperty (metadata::timeAdded, options.scanTime, nullptr);
    tree.setProperty (metadata::timeModified, options.scanTime, nullptr);

    // A multi-mono set is as new as its newest member, so a change to any of
    // its files is seen by the watched-folder comparison.
    auto modified = MarlScanner::fileModifiedMillis (file);
    for (auto& member : multimonoFiles)
        modified = juce::jmax (modified, MarlScanner::fileModifiedMillis (member));
    tree.setProperty (metadata::fileModified, modified, nullptr);

    tree.setProperty (metadata::userId, options.userId, nullptr);
    if (! update)
    {
        // An existing sound may belong to several collections; writing this list during an update
        // would throw those memberships away.
        tree.setProperty (metadata::userLib, stringArray ({ options.collectionId }), nullptr);
        if (options.markForCollectionSync)
            tree.setProperty (metadata::collectionsToSync, stringArray ({ options.collectionId }), nullptr);
    }

    // One file in the list is not a set: it still appears in the member paths, but the channel
    // count comes from the reader. Two files give a channel count of 2, whatever each one holds.
    const bool isSet = multimonoFiles.size() > 1;
    // A rate below 1 is stored as 0, which the duration below takes as unknown, so it never
    // divides by zero. With 96000 samples at 48000 the duration is 2.0 seconds.
    const int sampleRate = reader->sampleRate >= 1.0 ? (int) reader->sampleRate : 0;
    tree.setProperty (metadata::channelNumber, isSet ? multimonoFiles.size() : (int) reader->numChannels, nullptr);
    tree.setProperty (metadata::sampleRate, sampleRate, nullptr);
    tree.setProperty (metadata::bitDepth, (int) reader->bitsPerSample, nullptr);
    // Removes the suffix of the format's display name, so "WAV file" is stored as "WAV".
    tree.setProperty (metadata::fileType, reader->getFormatName().replace (" file", ""), nullptr);
    tree.setProperty (metadata::durationSeconds, sampleRate > 0 ? (double) reader->lengthInSamples / (double) sampleRate : 0.0, nullptr);

    // The per-file comment: the description when there is none, else the notes.
    applyFinderComment (tree, commentProvider() (file));

    juce::StringArray memberPaths;
    for (auto& member : multimonoFiles)
        memberPaths.add (member.getFullPathName());
    tree.setProperty (metadata::multimono, isSet ? 1 : 0, nullptr);
    tree.setProperty (metadata::multimonoFiles, stringArray (memberPaths), nullptr);
    tree.setProperty (metadata::documentVersion, documentVersion, nullptr);

    MarlSound sound (tree);
    // The repair comes before refreshSearchableFields, so that the search texts are not made from
    // broken bytes.
    validateMetadata (tree, result.invalidFields);

    // A repaired path would no longer name the file on disk, so a record with an invalid path is
    // not returned; the caller finds the reason in invalidFields.
    if (! result.invalidFields.containsKey (metadata::filePath.toString()))
    {
        sound.refreshSearchableFields();
        result.sound = sound;
    }

    reader.reset();
    return result;
}

void SoundMetadataReader::validateMetadata (juce::ValueTree& tree, juce::StringPairArray& invalidFields)
{
    // Walking by index while writing works because setting a property that already exists replaces
    // its value without moving it or changing the count.
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto value = tree.getProperty (name);
        if (! value.isString())
            continue;

        const auto text = value.toString();
        const std::string bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        if (utf8::is_valid (bytes.begin(), bytes.end()))
            continue;

        // Keeps the text as it was before the repair, since the tree's value is overwritten below.
        invalidFields.set (name.toString(), text);
        // The path is reported but not repaired, and the fields after it are left unchecked,
        // because read drops the record in this case.
        if (name == metadata::filePath)
            return;

        try
        {
            std::string repaired;
            // Valid characters are copied and an invalid byte sequence becomes a question mark, so
            // a stray byte between "a" and "b" gives "a?b". The library reports some failures by
            // throwing, hence the catch, which empties the field instead.
            utf8::replace_invalid (bytes.begin(), bytes.end(), std::back_inserter (repaired), '?');
            tree.setProperty (name, juce::String::fromUTF8 (repaired.data(), (int) repaired.size()), nullptr);
        }
        catch (const std::exception&)
        {
            MarlLogger::getInstance().logError ("MarlScanner::validateMetadata:",
                                                "Invalid utf8 could not be fixed. FilePath: " + tree.getProperty (metadata::filePath).toString()
                                                    + " Field: " + name.toString() + " Value: " + text);
            tree.setProperty (name, juce::String(), nullptr);
        }
    }
}
