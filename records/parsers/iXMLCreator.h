#pragma once

#include "sound/MarlSound.h"

namespace tinyxml2
{
class XMLDocument;
class XMLElement;
}

/** Builds the iXML document (root "BWFXML") that the system writes into
    files, from the iXML text a sound already carries and the sound's fields.
    Elements it does not know stay in the document.

    One creator lives for one call sequence on one thread: constructed
    (which parses once), optionally parse again with a channel selection,
    updateChannelNames or getChannelNamesString, then destroyed. */
class iXMLCreator
{
public:
    /** Copies the sound, sets inputXML to the text and runs parse with no
        channel selection. */
    iXMLCreator (const MarlSound& sound, const juce::String& iXMLText);
    ~iXMLCreator();

    /** Builds outputXML from the text and the sound; a non-empty channel
        selection rebuilds the TRACK_LIST for the enabled channels. */
    void parse (const juce::String& iXMLText, const juce::Array<bool>& channelEnabled);

    /** Renames the tracks of the working document inputXML from a
        comma-separated list; when it has a TRACK_LIST, the result becomes
        both inputXML and outputXML. */
    void updateChannelNames (const juce::String& channelOrder);

    /** The track names of inputXML, comma-separated. */
    juce::String getChannelNamesString() const;

    /** Replaces the first child named `name` (ignoring case) by a new one
        appended last, whose text is the value when it is a text value. */
    static void setChildValue (tinyxml2::XMLDocument* document, tinyxml2::XMLElement* parent,
                               const char* name, const juce::var& value);

    /** Creates or updates the ATTR of ATTR_LIST whose NAME is `name`. */
    static void writeSteinbergAttribute (tinyxml2::XMLDocument* document, tinyxml2::XMLElement* attrList,
                                         const char* name, const juce::String& value);

    MarlSound sound;
    juce::String inputXML;
    juce::String outputXML;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (iXMLCreator)
};
