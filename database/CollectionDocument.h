#pragma once

#include "driver/BsonValue.h"

#include <juce_core/juce_core.h>

class CollectionInfo;

/** The stored form of one node of a collection tree (a document of "system"
    or of a user's collections collection), in both directions. Touches no
    database; runs on the thread that owns the record's tree. */
class CollectionDocument
{
public:
    /** The complete document of the record, its "children" and
        "childUniqueIds" taken from the record's child nodes. Viewing each
        child refreshes its id and fills in a missing unique id. */
    static bsoncxx::document::value create (const CollectionInfo& collection);

    /** A new record (no parent, no children) from a stored document; fields
        of another type than the one written are passed over. */
    static CollectionInfo parse (const bsoncxx::document::view& document);

    /** The strings of an array element, in order; elements of another type
        are passed over. */
    static juce::StringArray stringArrayOf (const bsoncxx::document::element& element);

    /** A decimal text of a 64-bit id, as the standard conversion reads it:
        leading blanks and a sign, digits up to the first other character. */
    static juce::int64 parseUniqueId (const juce::String& text);

private:
    CollectionDocument() = delete;
};
