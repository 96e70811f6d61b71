#include "SoundDocumentWriter.h"

#include "SoundDocument.h"

#include <DatabaseFieldNames.h>
#include <MarlLogger.h>
#include <sound/MarlSound.h>

#include <utf8.h>

namespace
{
// A text's own UTF-8 bytes. (String::getNumBytesAsUTF8 decodes the text to
// count them; for valid UTF-8 both agree, and text that is not valid UTF-8
// is only stored through SoundDocument::repairUtf8.)
std::string_view bytesOf (const juce::String& text)
{
    return text.toRawUTF8();
}

bool isAscii (std::string_view bytes)
{
    unsigned char any = 0;
    for (const auto c : bytes)
        any |= static_cast<unsigned char> (c);
    return any < 0x80;
}

std::string_view keyOf (const juce::Identifier& name)
{
    // The pooled text itself, without a counted copy of it.
    return name.getCharPointer().getAddress();
}

bool isDateField (const juce::Identifier& name)
{
    return name == metadata::timeAdded || name == metadata::timeModified;
}
} // namespace

SoundDocumentWriter::SoundDocumentWriter()
{
    for (int c = 0; c < 128; ++c)
        lowerAscii[c] = juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (c));
}

void SoundDocumentWriter::appendText (std::string_view key, const juce::String& text, const MarlSound& record)
{
    const auto bytes = bytesOf (text);
    if (isAscii (bytes) || utf8::is_valid (bytes.begin(), bytes.end()))
    {
        updateDocument.utf8 (key, bytes);
        return;
    }
    if (! SoundDocument::repairUtf8 (text, repaired))
        MarlLogger::getInstance().logError ("MarlScanner::validateMetadata:",
                                            "Invalid utf8 could not be fixed in file: " + record.getProperty (metadata::filename).toString());
    updateDocument.utf8 (key, repaired);
}

void SoundDocumentWriter::appendTokens (const juce::String& text)
{
    auto& out = updateDocument;
    const auto bytes = bytesOf (text);
    if (! isAscii (bytes))
    {
        for (const auto& word : SoundDocument::tokensOf (text))
            out.utf8 (out.index(), bytesOf (word));
        return;
    }

    // ASCII text: SoundDocument::tokensOf without its strings. Pieces end at a
    // space or a comma outside double quotes (the quotes stay in the piece);
    // pieces of two or more characters are kept, lower-cased by the same
    // character function as String::toLowerCase (looked up).
    auto keep = [this, &out] (std::string_view piece) {
        if (piece.size() < 2)
            return;
        // (a locale may lower an ASCII letter to one that is not)
        token.resize (piece.size() * 4);
        juce::CharPointer_UTF8 end (token.data());
        for (const auto c : piece)
            end.write (lowerAscii[static_cast<unsigned char> (c)]);
        out.utf8 (out.index(), { token.data(), static_cast<size_t> (end.getAddress() - token.data()) });
    };

    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const auto c = bytes[i];
        if (! quoted && (c == ' ' || c == ','))
        {
            keep (bytes.substr (start, i - start));
            start = i + 1;
        }
        else if (c == '"')
        {
            quoted = ! quoted;
        }
    }
    keep (bytes.substr (start));
}

bsoncxx::document::view SoundDocumentWriter::update (const MarlSound& record)
{
    auto& out = updateDocument;
    out.clear();
    collectionIds.clear();

    const auto& tree = record.getMetadataTree();
    out.begin_document ("$set");
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto key = keyOf (name);
        const auto& value = tree.getProperty (name);

        if (isDateField (name))
        {
            out.date (key, static_cast<juce::int64> (value));
        }
        else if (name == metadata::multimonoFiles)
        {
            // Always an array; the file list only for a sound made of grouped
            // mono files.
            out.begin_array (key);
            const auto multimono = record.getProperty (metadata::multimono);
            if (multimono.isInt() && static_cast<int> (multimono) >= 1 && value.isArray())
                for (const auto& element : *value.getArray())
                    if (element.isString())
                        out.utf8 (out.index(), bytesOf (element.toString()));
            out.end();
        }
        else if (name == metadata::userLib)
        {
            if (value.isArray())
                for (const auto& element : *value.getArray())
                    collectionIds.push_back (element.toString());
        }
        else if (name == metadata::searchableTokens)
        {
            out.begin_array (key);
            appendTokens (record.getProperty (metadata::searchableForAutocomplete).toString());
            out.end();
        }
        else if (value.isDouble())
        {
            out.real (key, static_cast<double> (value));
        }
        else if (value.isInt64())
        {
            out.int64 (key, static_cast<juce::int64> (value));
        }
        else if (value.isInt())
        {
            out.int32 (key, static_cast<int> (value));
        }
        else if (value.isBool())
        {
            out.boolean (key, static_cast<bool> (value));
        }
        else if (value.isArray())
        {
            out.begin_array (key);
            for (const auto& element : *value.getArray())
                if (element.isString())
                    out.utf8 (out.index(), bytesOf (element.toString().toLowerCase()));
            out.end();
        }
        else
        {
            appendText (key, value.toString(), record);
        }
    }
    out.end();

    if (! collectionIds.empty())
    {
        out.begin_document ("$addToSet");
        out.begin_document ("userLib");
        out.begin_array ("$each");
        for (const auto& id : collectionIds)
            out.utf8 (out.index(), bytesOf (id));
        out.end();
        out.end();
        out.end();
    }
    return out.view();
}

bsoncxx::document::view SoundDocumentWriter::upsertFilter (const MarlSound& record, std::string_view signedInUser)
{
    const auto userId = record.getProperty (metadata::userId).toString();
    const auto uuid = record.getProperty (metadata::uuid).toString();
    const auto path = record.getProperty (metadata::filePath).toString();

    auto& out = filterDocument;
    out.clear();
    // One member of an "$and" list: { key: value }, or { key: { "$eq": value } }.
    const auto equals = [&out] (std::string_view key, std::string_view value) {
        out.begin_document (out.index());
        out.utf8 (key, value);
        out.end();
    };
    const auto equalsOperator = [&out] (std::string_view key, std::string_view value) {
        out.begin_document (out.index());
        out.begin_document (key);
        out.utf8 ("$eq", value);
        out.end();
        out.end();
    };
    out.begin_array ("$or");

    // A stored sound of the same owner and id, or the signed-in user's cached
    // copy of a cloud sound.
    out.begin_document (out.index());
    out.begin_array ("$and");
    equals ("userId", bytesOf (userId));
    equals ("marlUUID", bytesOf (uuid));
    out.end();
    out.end();

    out.begin_document (out.index());
    out.begin_array ("$and");
    equals ("marlUUID", bytesOf (uuid));
    equalsOperator ("userId", signedInUser);
    equalsOperator ("filePath", "CloudCache");
    out.end();
    out.end();

    // Or a stored sound of the same owner at the same path. Every cloud sound
    // shares its path marker ("Cloud", or "CloudCache" once cached): a path
    // match would let one cloud sound overwrite another, so a cloud sound has
    // no path clause at all (the clause could match nothing, yet the server
    // would still read every stored cloud sound of the owner to find that out).
    if (path != "Cloud" && path != "CloudCache")
    {
        out.begin_document (out.index());
        out.begin_array ("$and");
        equals ("userId", bytesOf (userId));
        equals ("filePath", bytesOf (path));
        out.begin_document (out.index());
        out.begin_document ("filePath");
        out.begin_array ("$nin");
        out.utf8 (out.index(), "Cloud");
        out.utf8 (out.index(), "CloudCache");
        out.end();
        out.end();
        out.end();
        out.end();
        out.end();
    }

    out.end();
    return out.view();
}

void SoundDocumentWriter::appendUpsert (mongocxx::bulk_write& bulk, const MarlSound& record, std::string_view signedInUser)
{
    const auto filter = upsertFilter (record, signedInUser);
    const auto document = update (record);
    // The update's top-level keys are "$set" and "$addToSet", always.
    if (updateDocument.keys_and_texts_valid())
        bulk.update_one_prechecked (filter, document, true);
    else
        bulk.update_one (filter, document, true);
}
