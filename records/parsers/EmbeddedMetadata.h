#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

/** The metadata steps of the scanner's read path for one file, in their
    order: the bext step (BEXTParser over the reader's metadata values), then,
    when the values hold the key "iXML", the raw document into `iXML` and the
    iXML step (iXMLParser); each step's tree is merged into the target
    property by property, replacing values of the same key. The scanner then
    sets its own file fields and runs applyFinderComment (FinderComment.h).

    The scanner's SoundMetadataReader runs these steps for every file it
    reads. Readers come from a format manager set up with
    chunked::registerBasicFormats, so WAV and AIFF files report "iXML".
    Runs on the caller's thread; touches only the target tree. */
namespace EmbeddedMetadata
{
/** Copies every property of the source into the target, in the source's
    order, each replacing a value of the same name (no undo; the target's
    listeners are told). */
void addTreeToTree (const juce::ValueTree& source, juce::ValueTree& target);

/** The bext and iXML steps on a reader's metadata values. */
void apply (const juce::StringPairArray& readerValues, juce::ValueTree& target);
} // namespace EmbeddedMetadata
