/*
 * Merges a sound's fields into an iXML document and prints the result as text. The constructor
 * copies the sound, keeps the given text in inputXML and runs parse, which reads the text into a
 * tinyxml2 document, finds or makes the BWFXML root, writes the sound's fields into it and stores
 * the print in outputXML. The two channel-name methods share no document with parse: they read
 * inputXML afresh, and a rename replaces both inputXML and outputXML. Unreadable text makes parse
 * start from an empty document, while the channel-name methods give up.
 */
#include "iXMLCreator.h"
#include "sound/TextValidation.h"

#include "DatabaseFieldNames.h"
#include "MarlLogger.h"
#include "XmlText.h"

#include <map>
#include <tinyxml2.h>

namespace
{
// Holds what rebuildTrackList keeps of an old TRACK. Both members are copies, so they outlive the
// deleted list.
struct ChannelInfo
{
    juce::String name;
    int channelIndex = 0;
};

// Matches the name in exact case, unlike setChildValue, and returns the first match. The parent
// must belong to the document, because tinyxml2 refuses to insert a node made by another document
// and returns null.
tinyxml2::XMLElement* findOrAppend (tinyxml2::XMLDocument& document, tinyxml2::XMLNode* parent, const char* name)
{
    if (auto* found = parent->FirstChildElement (name))
        return found;

    return parent->InsertEndChild (document.NewElement (name))->ToElement();
}

// Gives text only for a value stored as a string; a missing field or a number gives an empty
// string.
juce::String fieldText (const MarlSound& sound, const juce::Identifier& field)
{
    auto value = sound.getProperty (field);
    return value.isString() ? value.toString() : juce::String();
}

// Looks at top-level elements only and compares in exact case, so other elements before the root
// are skipped.
tinyxml2::XMLElement* firstBwfxml (tinyxml2::XMLDocument& document)
{
    for (auto* element = document.FirstChildElement(); element != nullptr; element = element->NextSiblingElement())
        if (juce::String (element->Name()) == "BWFXML")
            return element;

    return nullptr;
}

// Returns false for empty text as well as for malformed text, so a caller that wants to log only
// the second must test for empty text itself. The length passed on is the UTF-8 byte count, not
// the character count.
bool parseDocument (tinyxml2::XMLDocument& document, const juce::String& text)
{
    const auto utf8 = text.toStdString();
    return ! utf8.empty() && document.Parse (utf8.c_str(), utf8.size()) == tinyxml2::XML_SUCCESS;
}

void appendTextChild (tinyxml2::XMLDocument& document, tinyxml2::XMLElement* parent, const char* name, const juce::String& text)
{
    auto* child = document.NewElement (name);
    parent->InsertEndChild (child);
    XmlText::setText (child, text);
}

// Replaces the first TRACK_LIST by one that holds just the enabled channels, numbered from 1
// without gaps. With channels on, off, on and old tracks L, R, C at interleave 1, 2, 3,
// TRACK_COUNT becomes 2, L gets INTERLEAVE_INDEX 1 and C gets 2, while C keeps its old
// CHANNEL_INDEX. A selection with every channel off gives TRACK_COUNT 0 and no TRACK.
void rebuildTrackList (tinyxml2::XMLDocument& document, tinyxml2::XMLElement* root, const juce::Array<bool>& channelEnabled)
{
    int enabled = 0;
    for (auto e : channelEnabled)
        enabled += e ? 1 : 0;

    auto* list = document.NewElement ("TRACK_LIST");
    appendTextChild (document, list, "TRACK_COUNT", juce::String (enabled));

    if (auto* old = root->FirstChildElement ("TRACK_LIST"))
    {
        // Keys are zero-based channel positions: INTERLEAVE_INDEX 1 is stored under 0 and so lines
        // up with channelEnabled[0].
        std::map<int, ChannelInfo> byInterleave;

        for (auto* track = old->FirstChildElement ("TRACK"); track != nullptr; track = track->NextSiblingElement ("TRACK"))
        {
            auto* interleave = track->FirstChildElement ("INTERLEAVE_INDEX");
            const auto interleaveText = XmlText::textOf (interleave);
            const auto ii = XmlText::leadingInteger (interleaveText);

            // Without a positive interleave index a track can't be matched to a channel, so it is
            // left out here.
            if (interleave == nullptr || interleaveText.isEmpty() || ii <= 0)
                continue;

            ChannelInfo info;
            auto* nameElement = track->FirstChildElement ("NAME");
            const auto nameText = XmlText::textOf (nameElement);
            // A track without a name is named after its old interleave index, and a missing
            // channel index below falls back to the same number.
            info.name = nameElement != nullptr && nameText.isNotEmpty() ? nameText : juce::String (ii);

            auto* channel = track->FirstChildElement ("CHANNEL_INDEX");
            const auto channelText = XmlText::textOf (channel);
            info.channelIndex = channel != nullptr && channelText.isNotEmpty() ? XmlText::leadingInteger (channelText) : ii;
            // When two tracks share an interleave index, the later one in the document wins.
            byInterleave[ii - 1] = info;
        }

        // The map already holds copies of the names and numbers, so the old nodes can go. Any
        // other children of the old tracks go with them.
        root->DeleteChild (old);

        int k = 0;
        for (int i = 0; i < channelEnabled.size(); ++i)
        {
            if (! channelEnabled[i])
                continue;

            // k counts the enabled channels and i counts all channels: the new interleave index
            // follows k, while the lookup and the default name and channel index follow i.
            ++k;
            auto found = byInterleave.find (i);
            auto* track = document.NewElement ("TRACK");
            list->InsertEndChild (track);
            appendTextChild (document, track, "NAME", found != byInterleave.end() ? found->second.name : juce::String (i + 1));
            appendTextChild (document, track, "CHANNEL_INDEX", juce::String (found != byInterleave.end() ? found->second.channelIndex : i + 1));
            appendTextChild (document, track, "INTERLEAVE_INDEX", juce::String (k));
        }
    }
    else
    {
        // Without an old list the names are plain channel numbers: for channels off, on the single
        // track has NAME 2, INTERLEAVE_INDEX 1 and CHANNEL_INDEX 2.
        int k = 0;
        for (int i = 0; i < channelEnabled.size(); ++i)
        {
            if (! channelEnabled[i])
                continue;

            ++k;
            auto* track = document.NewElement ("TRACK");
            list->InsertEndChild (track);
            appendTextChild (document, track, "NAME", juce::String (i + 1));
            appendTextChild (document, track, "INTERLEAVE_INDEX", juce::String (k));
            appendTextChild (document, track, "CHANNEL_INDEX", juce::String (i + 1));
        }
    }

    // The list is linked last, when complete, and so becomes the final child of the root at this
    // point.
    root->InsertEndChild (list);
}
} // namespace

iXMLCreator::iXMLCreator (const MarlSound& s, const juce::String& iXMLText)
    : sound (s), inputXML (iXMLText)
{
    parse (inputXML, {});
}

iXMLCreator::~iXMLCreator() = default;

// The replaced child moves to the end of its parent, and whatever it contained is lost. A value
// that isn't a string, such as a number, is written as empty text, so callers with numbers must
// convert them first.
void iXMLCreator::setChildValue (tinyxml2::XMLDocument* document, tinyxml2::XMLElement* parent, const char* name, const juce::var& value)
{
    const auto text = value.isString() ? value.toString() : juce::String();

    for (auto* child = parent->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
    {
        if (TextValidation::fromUtf8 (child->Name()).equalsIgnoreCase (TextValidation::fromUtf8 (name)))
        {
            parent->DeleteChild (child);
            // The loop has to stop here, because child is now deleted and can't be asked for its
            // next sibling.
            break;
        }
    }

    appendTextChild (*document, parent, name, text);
}

// Finds the ATTR through the text of its NAME child, ignoring case, and adds one if none matches.
void iXMLCreator::writeSteinbergAttribute (tinyxml2::XMLDocument* document, tinyxml2::XMLElement* attrList, const char* name, const juce::String& value)
{
    tinyxml2::XMLElement* attr = nullptr;

    for (auto* child = attrList->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
    {
        auto* nameElement = child->FirstChildElement ("NAME");
        const auto nameText = XmlText::textOf (nameElement);

        if (nameElement != nullptr && nameText.isNotEmpty() && nameText.equalsIgnoreCase (TextValidation::fromUtf8 (name)))
        {
            attr = child;
            break;
        }
    }

    if (attr == nullptr)
        attr = attrList->InsertEndChild (document->NewElement ("ATTR"))->ToElement();

    // Each call appends its child last, so TYPE, NAME and VALUE end up in this order. iXMLParser
    // skips an ATTR that lacks one of the three.
    setChildValue (document, attr, "TYPE", "string");
    setChildValue (document, attr, "NAME", TextValidation::fromUtf8 (name));
    setChildValue (document, attr, "VALUE", value);
}

// The text passed in isn't stored: inputXML stays as it was, and the channel-name methods go on
// reading that.
void iXMLCreator::parse (const juce::String& iXMLText, const juce::Array<bool>& channelEnabled)
{
    tinyxml2::XMLDocument document (true, tinyxml2::PRESERVE_WHITESPACE);

    if (! parseDocument (document, iXMLText))
    {
        if (iXMLText.isNotEmpty())
            MarlLogger::getInstance().logVerbose ("iXMLCreator::parse:", "Failed to parse XML", true);

        // Clear also resets the error state of the failed parse, so the building below starts from
        // an empty document.
        document.Clear();
    }

    auto* root = firstBwfxml (document);

    // Text that parsed but has no BWFXML keeps its own elements; the new root is added after them.
    if (root == nullptr)
        root = document.InsertEndChild (document.NewElement ("BWFXML"))->ToElement();

    // An empty selection means no selection was made, so an existing TRACK_LIST stays untouched.
    if (! channelEnabled.isEmpty())
        rebuildTrackList (document, root, channelEnabled);

    XmlText::setText (findOrAppend (document, root, "IXML_VERSION"), "1.61");
    XmlText::setText (findOrAppend (document, root, "NOTE"), fieldText (sound, metadata::notes));

    auto* speed = findOrAppend (document, root, "SPEED");
    // From here on setChildValue is used for nested values; a field the sound lacks replaces the
    // earlier text with an empty one.
    setChildValue (&document, speed, "BIT_DEPTH", sound.getProperty (metadata::bitDepth));
    setChildValue (&document, speed, "DIGITIZER_SAMPLE_RATE", sound.getProperty (metadata::sampleRate));

    auto* history = findOrAppend (document, root, "HISTORY");
    setChildValue (&document, history, "ORIGINAL_FILENAME", sound.getProperty (metadata::originalFilename));

    XmlText::setText (findOrAppend (document, root, "TAKE"), fieldText (sound, metadata::take));
    XmlText::setText (findOrAppend (document, root, "SCENE"), fieldText (sound, metadata::scene));
    XmlText::setText (findOrAppend (document, root, "PROJECT"), fieldText (sound, metadata::project));

    auto* bext = findOrAppend (document, root, "BEXT");
    setChildValue (&document, bext, "BWF_ORIGINATOR", sound.getProperty (metadata::bwavOriginator));
    setChildValue (&document, bext, "BWF_ORIGINATOR_REFERENCE", sound.getProperty (metadata::bwavOriginiatorRef));
    setChildValue (&document, bext, "BWF_DESCRIPTION", sound.getProperty (metadata::bwavDescription));
    setChildValue (&document, bext, "BWF_ORIGINATION_DATE", sound.getProperty (metadata::bwavOriginationDate));
    setChildValue (&document, bext, "BWF_ORIGINATION_TIME", sound.getProperty (metadata::bwavOriginationTime));
    setChildValue (&document, bext, "BWF_VERSION", "1.0");
    setChildValue (&document, bext, "BWF_CODING_HISTORY", sound.getProperty (metadata::bwavCodingHistory));

    auto* steinberg = findOrAppend (document, root, "STEINBERG");
    auto* attrList = findOrAppend (document, steinberg, "ATTR_LIST");

    // Some fields go out under two names, such as album as MediaAlbum and AudioCDName. Each name
    // here is also in iXMLParser's table with the same field, so change both together or the value
    // won't be read back.
    const std::pair<const char*, const juce::Identifier*> attributes[] = {
        { "MediaLibrary", &metadata::library },
        { "MediaCategoryPost", &metadata::category },
        { "MusicalCategory", &metadata::subcategory },
        { "MediaLibraryManufacturerName", &metadata::publisher },
        { "MediaCompany", &metadata::publisher },
        { "MediaArtist", &metadata::artist },
        { "OriginalFilename", &metadata::originalFilename },
        { "MediaAlbum", &metadata::album },
        { "AudioCDName", &metadata::album },
        { "MusicalInstrument", &metadata::keywords },
        { "MediaRecordingLocation", &metadata::location },
        { "MediaGenre", &metadata::genre },
        { "MusicalCharacter", &metadata::key },
        { "MediaRecordingMethod", &metadata::microphone },
        { "MediaComment", &metadata::userComments },
        { "MusicalTempo", &metadata::bpm },
        { "Url", &metadata::url },
        { "SoundID", &metadata::soundID },
        { "ReleaseDate", &metadata::releaseDate },
    };

    // toString converts numbers here, so unlike the setChildValue calls above a numeric field
    // keeps its value.
    for (auto& [name, field] : attributes)
        writeSteinbergAttribute (&document, attrList, name, sound.getProperty (*field).toString());

    outputXML = XmlText::print (document);
}

void iXMLCreator::updateChannelNames (const juce::String& channelOrder)
{
    juce::StringArray names;
    // A comma inside double quotes doesn't split a name. Empty names keep their place: in "L,,R"
    // the R still belongs to the third track.
    names.addTokens (channelOrder, ",", "\"");
    names.trim();

    tinyxml2::XMLDocument document (true, tinyxml2::PRESERVE_WHITESPACE);

    if (inputXML.isEmpty())
        return;

    if (! parseDocument (document, inputXML))
    {
        MarlLogger::getInstance().logVerbose ("iXMLCreator::updateChannelNames:", "Failed to parse XML", true);
        return;
    }

    auto* root = firstBwfxml (document);
    auto* list = root != nullptr ? root->FirstChildElement ("TRACK_LIST") : nullptr;

    if (list == nullptr)
        return;

    // Names go to tracks by their order in the document, not by INTERLEAVE_INDEX. Tracks beyond
    // the last name keep theirs, and surplus names are ignored.
    int i = 0;
    for (auto* track = list->FirstChildElement ("TRACK"); track != nullptr && i < names.size(); track = track->NextSiblingElement ("TRACK"), ++i)
    {
        auto* nameElement = track->FirstChildElement ("NAME");

        if (nameElement == nullptr)
            nameElement = track->InsertFirstChild (document.NewElement ("NAME"))->ToElement();

        XmlText::setText (nameElement, names[i]);
    }

    // Both texts are replaced, so a following getChannelNamesString sees the new names.
    inputXML = XmlText::print (document);
    outputXML = inputXML;
}

juce::String iXMLCreator::getChannelNamesString() const
{
    if (inputXML.isEmpty())
        return {};

    tinyxml2::XMLDocument document (true, tinyxml2::PRESERVE_WHITESPACE);

    if (! parseDocument (document, inputXML))
    {
        MarlLogger::getInstance().logVerbose ("iXMLCreator::getChannelNamesString:", "Failed to parse XML", true);
        return {};
    }

    auto* root = firstBwfxml (document);
    auto* list = root != nullptr ? root->FirstChildElement ("TRACK_LIST") : nullptr;
    auto* count = list != nullptr ? list->FirstChildElement ("TRACK_COUNT") : nullptr;
    const auto countText = XmlText::textOf (count);

    // TRACK_COUNT only has to be positive; it isn't compared with the number of TRACK elements
    // listed below.
    if (count == nullptr || countText.isEmpty() || XmlText::leadingInteger (countText) <= 0)
        return {};

    juce::StringArray entries;

    for (auto* track = list->FirstChildElement ("TRACK"); track != nullptr; track = track->NextSiblingElement ("TRACK"))
    {
        const auto name = XmlText::textOf (track->FirstChildElement ("NAME"));

        // Every track adds one entry so that positions hold. Three tracks, one named L, one
        // unnamed with interleave index 2 and one with neither, give "L,2,".
        if (name.isNotEmpty())
            entries.add (name);
        else if (auto* interleave = track->FirstChildElement ("INTERLEAVE_INDEX"))
            entries.add (juce::String (XmlText::leadingInteger (XmlText::textOf (interleave))));
        else
            entries.add ({});
    }

    return entries.joinIntoString (",");
}
