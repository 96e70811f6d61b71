#pragma once

#include "driver/BsonValue.h"

#include <juce_core/juce_core.h>

class MarlSound;

/** The stored form of a sound record in the "sounds" collection: builds the
    upsert document from a record and copies stored fields back into one.
    Pure functions; any thread that may touch the record. */
class SoundDocument
{
public:
    /** The update document ($set of every property, $addToSet of the record's
        collection ids) with which the bulk upsert stores a record. The record
        is not changed. */
    static bsoncxx::document::value createUpdate (const MarlSound& record);

    /** When the document has an element named after the field, converts it
        and sets it on the record (which marks the record written); an element
        of a type that no record value maps to leaves the record as it was. */
    static void addProperty (const bsoncxx::document::view& document, const juce::Identifier& field, MarlSound& record);

    /** A new record filled from the document, one field table row after the
        other. */
    static MarlSound readRecord (const bsoncxx::document::view& document);

    /** The autocomplete tokens of a text: split at blanks and commas (double
        quotes group), pieces shorter than two characters dropped, the rest
        lower-cased, in order, duplicates kept. */
    static juce::StringArray tokensOf (const juce::String& text);

    /** The text as valid UTF-8: every invalid byte sequence becomes "?".
        Returns false (and leaves result empty) when the repair failed. */
    static bool repairUtf8 (const juce::String& text, std::string& result);

private:
    SoundDocument() = delete;
    /** addProperty of an element already found (a missing one sets nothing). */
    static void addElement (const bsoncxx::document::element& element, const juce::Identifier& field, MarlSound& record);
};
