#pragma once

#include "driver/BsonView.h"
#include "driver/BsonWriter.h"
#include "driver/MongoBulkWrite.h"

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>
#include <vector>

class MarlSound;

/** Builds the two documents with which the store's bulk upsert writes a
    sound record: its update document (the form SoundDocument::createUpdate
    describes) and its upsert filter. Each is written straight from the
    record's tree into memory that the writer keeps for the next record, so a
    flush of many records allocates almost nothing per record.

    The views returned stay valid until the same function is called again
    or the writer is destroyed. One writer per thread; the record is only
    read. */
class SoundDocumentWriter
{
public:
    SoundDocumentWriter();

    /** $set of every property and $addToSet of the record's collection ids. */
    bsoncxx::document::view update (const MarlSound& record);

    /** The upsert filter: the same owner's document of the same sound, the
        signed-in user's cached copy of the same cloud sound, or (for a sound
        that is not a cloud sound) the same owner's document at the same
        path. */
    bsoncxx::document::view upsertFilter (const MarlSound& record, std::string_view signedInUser);

    /** Appends the record's upsert (upsertFilter and update) to the bulk
        write. An update whose keys and texts are all sound goes without the
        driver's own check of it, which could refuse nothing there; any other
        goes through that check as always (which may throw
        mongocxx::exception, the bulk write unchanged). */
    void appendUpsert (mongocxx::bulk_write& bulk, const MarlSound& record, std::string_view signedInUser);

private:
    void appendText (std::string_view key, const juce::String& text, const MarlSound& record);
    void appendTokens (const juce::String& text);

    bsoncxx::builder::writer updateDocument, filterDocument;
    std::vector<juce::String> collectionIds;
    std::string repaired, token;
    /** String::toLowerCase of each ASCII character, as the C library's
        locale had it when the writer was made. */
    juce::juce_wchar lowerAscii[128];

    JUCE_DECLARE_NON_COPYABLE (SoundDocumentWriter)
};
