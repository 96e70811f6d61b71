#include "SoundDocument.h"

#include "SoundDocumentWriter.h"

#include <DatabaseFieldNames.h>
#include <metadata/MarlMetadata.h>
#include <sound/MarlSound.h>

#include <utf8.h>

#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

bool SoundDocument::repairUtf8 (const juce::String& text, std::string& result)
{
    result.clear();
    const auto* bytes = text.toRawUTF8();
    const auto length = text.getNumBytesAsUTF8();

    try
    {
        if (utf8::is_valid (bytes, bytes + length))
        {
            result.assign (bytes, length);
            return true;
        }
        utf8::replace_invalid (bytes, bytes + length, std::back_inserter (result), static_cast<utf8::uint32_t> ('?'));
        return true;
    }
    catch (const std::exception&)
    {
        result.clear();
        return false;
    }
}

juce::StringArray SoundDocument::tokensOf (const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens (text, " ,", "\"");

    juce::StringArray tokens;
    for (const auto& piece : pieces)
        if (piece.length() >= 2)
            tokens.add (piece.toLowerCase());
    return tokens;
}

bsoncxx::document::value SoundDocument::createUpdate (const MarlSound& record)
{
    SoundDocumentWriter writer;
    return bsoncxx::document::value (writer.update (record));
}

void SoundDocument::addProperty (const bsoncxx::document::view& document, const juce::Identifier& field, MarlSound& record)
{
    addElement (document[field.toString().toStdString()], field, record);
}

void SoundDocument::addElement (const bsoncxx::document::element& element, const juce::Identifier& field, MarlSound& record)
{
    if (! element)
        return;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wswitch-enum" // the types a record takes; the others are skipped
    switch (element.type())
    {
        case bsoncxx::type::k_double:
            record.setProperty (field, element.get_double());
            break;
        case bsoncxx::type::k_string:
        {
            const auto text = element.get_string();
            record.setProperty (field, juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
            break;
        }
        case bsoncxx::type::k_array:
        {
            // Only strings are written into these arrays; anything else found
            // there is passed over rather than read.
            // Each word is a text of its own. A table of shared texts, which
            // saved the allocation, made a search block's records slower, not
            // faster: its entries are seldom in the cache by then.
            // An empty list stays a list: read back as nothing, it was stored
            // again as a text, and the membership writes cannot add to a text.
            juce::Array<juce::var> texts;
            for (const auto& item : element.get_array())
                if (item.type() == bsoncxx::type::k_string)
                {
                    const auto text = item.get_string();
                    texts.add (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
                }
            record.setProperty (field, juce::var (std::move (texts)));
            break;
        }
        case bsoncxx::type::k_date:
            record.setProperty (field, static_cast<juce::int64> (element.get_date().value));
            break;
        case bsoncxx::type::k_int32:
            record.setProperty (field, static_cast<int> (element.get_int32()));
            break;
        case bsoncxx::type::k_int64:
            record.setProperty (field, static_cast<juce::int64> (element.get_int64()));
            break;
        default:
            break;
    }
#pragma GCC diagnostic pop
}

namespace
{
/** The field table's keys and where each one stands in it, made once. */
struct FieldPositions
{
    FieldPositions()
    {
        const auto fields = MarlMetadata::getAllFields();
        names.reserve ((size_t) fields.size()); // the map's keys point into names
        for (const auto& entry : fields)
        {
            identifiers.push_back (entry.identifier);
            names.push_back (entry.identifier.toString().toStdString());
            positions[names.back()].push_back (identifiers.size() - 1);
        }
    }

    std::vector<juce::Identifier> identifiers;
    std::vector<std::string> names;
    std::unordered_map<std::string_view, std::vector<size_t>> positions;
};
} // namespace

MarlSound SoundDocument::readRecord (const bsoncxx::document::view& document)
{
    // One walk over the document, each key looked up in the table, instead
    // of a walk of the document for each of the table's rows; the record is
    // then filled in the table's order, with the first element of each key.
    static const FieldPositions table;
    std::vector<bsoncxx::document::element> found (table.identifiers.size());
    for (const auto& element : document)
    {
        const auto at = table.positions.find (element.key());
        if (at == table.positions.end())
            continue;
        for (const auto i : at->second)
            if (! found[i])
                found[i] = element;
    }
    MarlSound record;
    for (size_t i = 0; i < found.size(); ++i)
        addElement (found[i], table.identifiers[i], record);
    return record;
}
