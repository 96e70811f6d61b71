/*
 * Reads iXML text into a flat property tree of sound fields. parseText loads the text into a
 * temporary tinyxml2 document and hands the first BWFXML element to addToValueTree, which walks
 * down the elements and picks a field by element name alone. ATTR and TRACK_LIST go to helpers of
 * their own, one matching by the NAME child, the other collecting channel names into a single
 * string. Storing passes through setValue, which drops empty texts; when several elements map to
 * the same field, the last non-empty one in document order stays.
 */
#include "iXMLParser.h"
#include "sound/TextValidation.h"

#include "DatabaseFieldNames.h"
#include "XmlText.h"

#include <tinyxml2.h>

namespace
{
// Known fields go in by their Identifier: making one from its text takes the
// process-wide string pool's lock, which the scanner's reading threads would
// otherwise queue on for every field of every file.
void setValue (juce::ValueTree* target, const juce::Identifier& field, const juce::String& value)
{
    if (target != nullptr && value.isNotEmpty())
        target->setProperty (field, value, nullptr);
}

// The twin holds the lower-case form of the same value. An invalid twin Identifier means the field
// has none.
void setWithTwin (juce::ValueTree* tree, const juce::Identifier& field, const juce::Identifier& twin, const juce::String& value)
{
    setValue (tree, field, value);

    if (twin.isValid())
        setValue (tree, twin, value.toLowerCase());
}

// Matches the NAME text in exact case; an ATTR with an unknown name stores nothing. If MediaAlbum
// holds A and a later AudioCDName holds B, album ends up as B and its twin as b.
void handleSteinbergAttribute (tinyxml2::XMLElement* attr, juce::ValueTree* tree)
{
    auto* type = attr->FirstChildElement ("TYPE");
    auto* name = attr->FirstChildElement ("NAME");
    auto* value = attr->FirstChildElement ("VALUE");

    // TYPE only has to be present; its text isn't read, and values are stored as text whatever it
    // says.
    if (type == nullptr || name == nullptr || value == nullptr)
        return;

    const auto attributeName = XmlText::textOf (name);
    const auto text = XmlText::textOf (value);

    // One row ties an attribute name to its field. The row holds pointers to existing Identifiers,
    // so the table itself makes none; a null twin marks a field without a lower-case copy.
    struct Mapping
    {
        const char* name;
        const juce::Identifier* field;
        const juce::Identifier* twin;
    };
    // Several names may lead to one field. The names written by iXMLCreator::parse all appear here
    // with the same fields, so keep the two tables in step.
    static const Mapping mappings[] = {
        { "MediaAlbum", &metadata::album, &metadata::album_normalized },
        { "AudioCDName", &metadata::album, &metadata::album_normalized },
        { "MediaArtist", &metadata::artist, &metadata::artist_normalized },
        { "MusicalCategory", &metadata::subcategory, &metadata::subcategory_normalized },
        { "MediaCategoryPost", &metadata::category, &metadata::category_normalized },
        { "MediaComment", &metadata::userComments, &metadata::userComments_normalized },
        { "MediaLibraryName", &metadata::library, &metadata::library_normalized },
        { "MediaLibrary", &metadata::library, &metadata::library_normalized },
        { "MediaRecordingLocation", &metadata::location, &metadata::location_normalized },
        { "MediaCompany", &metadata::publisher, &metadata::publisher_normalized },
        { "MediaLibraryManufacturerName", &metadata::publisher, &metadata::publisher_normalized },
        { "MediaGenre", &metadata::genre, &metadata::genre_normalized },
        { "MusicalInstrument", &metadata::keywords, &metadata::keywords_normalized },
        { "MediaRecordingMethod", &metadata::microphone, &metadata::microphone_normalized },
        { "MusicalTempo", &metadata::bpm, &metadata::bpm_normalized },
        { "MusicalCharacter", &metadata::key, &metadata::key_normalized },
        { "OriginalFilename", &metadata::originalFilename, &metadata::originalFilename_normalized },
        { "Url", &metadata::url, &metadata::url_normalized },
        { "SoundID", &metadata::soundID, &metadata::soundID_normalized },
        { "ReleaseDate", &metadata::releaseDate, nullptr },
    };

    for (auto& m : mappings)
    {
        if (attributeName == m.name)
        {
            setWithTwin (tree, *m.field, m.twin != nullptr ? *m.twin : juce::Identifier(), text);
            return;
        }
    }
}

// Builds channelOrder as one slot per channel, ordered by INTERLEAVE_INDEX and not by position in
// the document. A count of 3 with L at index 1 and R at index 3 gives "L,,R", the gap keeping R in
// third place.
void handleTrackList (tinyxml2::XMLElement* list, juce::ValueTree* tree)
{
    auto* countElement = list->FirstChildElement ("TRACK_COUNT");

    if (countElement == nullptr)
        return;

    const auto count = XmlText::leadingInteger (XmlText::textOf (countElement));

    // A count far beyond any recorder's track count is not a channel list.
    if (count <= 0 || count > 65536)
        return;

    // The slots are filled in beforehand, so tracks may come in any order and channels without a
    // track stay empty.
    juce::StringArray slots;
    for (int i = 0; i < count; ++i)
        slots.add ({});

    for (auto* track = list->FirstChildElement ("TRACK"); track != nullptr; track = track->NextSiblingElement ("TRACK"))
    {
        const auto name = XmlText::textOf (track->FirstChildElement ("NAME"));
        const auto index = XmlText::leadingInteger (XmlText::textOf (track->FirstChildElement ("INTERLEAVE_INDEX")));

        // Indices start at 1. The upper check matters because StringArray::set appends when the
        // index is past the end, which would add slots beyond the count. For a repeated index the
        // later track wins.
        if (index >= 1 && index <= count)
            slots.set (index - 1, name);
    }

    // A single unnamed channel gives an empty string and stores nothing, while two unnamed
    // channels give "," and are stored.
    setValue (tree, metadata::channelOrder, slots.joinIntoString (","));
}
} // namespace

const juce::Identifier& iXMLParser::treeType()
{
    static const juce::Identifier type ("iXML Tree");
    return type;
}

iXMLParser::iXMLParser (const juce::String& iXMLText) : text (iXMLText) {}

iXMLParser::~iXMLParser() = default;

// Makes an Identifier from text on each call, which the known fields avoid by going through
// setValue.
void iXMLParser::setMetadataValue (juce::ValueTree* target, const juce::String& key, const juce::String& value)
{
    // The key is tested before the Identifier is made, because JUCE doesn't allow one with an
    // empty name.
    if (target == nullptr || key.isEmpty() || value.isEmpty())
        return;

    target->setProperty (juce::Identifier (key), value, nullptr);
}

// Adds to tree without clearing it, so a second call overwrites fields found again and leaves the
// others.
void iXMLParser::parseText()
{
    tinyxml2::XMLDocument document (true, tinyxml2::PRESERVE_WHITESPACE);
    const auto utf8 = text.toStdString();

    if (utf8.empty() || document.Parse (utf8.c_str(), utf8.size()) != tinyxml2::XML_SUCCESS)
        return;

    for (auto* element = document.FirstChildElement(); element != nullptr; element = element->NextSiblingElement())
    {
        if (juce::String (element->Name()) == "BWFXML")
        {
            addToValueTree (element, &tree, "BWFXML");
            // Only the first BWFXML counts; later ones are ignored.
            return;
        }
    }
}

// The parent plays no part in matching, so a NOTE or SCENE is taken at whatever depth it stands,
// except inside an ATTR.
void iXMLParser::addToValueTree (tinyxml2::XMLElement* element, juce::ValueTree* target, const juce::String& prefix)
{
    if (element == nullptr || target == nullptr)
        return;

    const auto name = TextValidation::fromUtf8 (element->Name());
    // The bwf_ names are compared in lower case and so match in any case; the names further down
    // must match exactly.
    const auto lower = name.toLowerCase();
    const auto value = XmlText::textOf (element);

    if (lower == "bwf_description")
    {
        // The description feeds two fields: the general one with its twin, and the bext one.
        setWithTwin (target, metadata::description, metadata::description_normalized, value);
        setValue (target, metadata::bwavDescription, value);
    }
    else if (lower == "bwf_orig_date" || lower == "bwf_origination_date")
        setValue (target, metadata::bwavOriginationDate, value);
    else if (lower == "bwf_orig_ref" || lower == "bwf_originator_ref" || lower == "bwf_originator_reference")
        setValue (target, metadata::bwavOriginiatorRef, value);
    else if (lower == "bwf_orig" || lower == "bwf_originator")
        setValue (target, metadata::bwavOriginator, value);
    else if (name == "ATTR")
    {
        handleSteinbergAttribute (element, target);
        // Returning here keeps the walk out of the ATTR, whose children have already been read by
        // the helper.
        return;
    }
    else if (name == "ORIGINAL_FILENAME")
        setWithTwin (target, metadata::originalFilename, metadata::originalFilename_normalized, value);
    else if (name == "PROJECT")
        setWithTwin (target, metadata::project, metadata::project_normalized, value);
    else if (name == "SCENE")
        setWithTwin (target, metadata::scene, metadata::scene_normalized, value);
    else if (name == "TAKE")
        setWithTwin (target, metadata::take, metadata::take_normalized, value);
    else if (name == "TRACK_LIST")
        handleTrackList (element, target);
    else if (name == "NOTE" || name == "NOTES")
        setWithTwin (target, metadata::notes, metadata::notes_normalized, value);

    // A handled element is still searched for known children, so a TRACK_LIST is walked again
    // after its names were collected.
    for (auto* child = element->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
        addToValueTree (child, target, prefix + "." + TextValidation::fromUtf8 (child->Name()));
}
