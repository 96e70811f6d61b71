#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tinyxml2
{
class XMLElement;
}

/** Maps the elements of an iXML document (root "BWFXML") that this system
    knows onto sound fields.

    Used by the scanner for one file on its worker thread: construct with
    the text of the reader's "iXML" value, parseText(), then copy the
    properties of `tree` into the record's tree (each replacing a value of
    the same key). Empty texts never store anything, so they never erase a
    value the bext step gave. Malformed text gives an empty tree; nothing is
    reported. */
class iXMLParser
{
public:
    explicit iXMLParser (const juce::String& iXMLText);
    ~iXMLParser();

    void parseText();

    /** Maps one element and, depth-first in document order, its
        descendants (never into an "ATTR"). The prefix names the path from
        the root and is not used for matching. */
    static void addToValueTree (tinyxml2::XMLElement* element, juce::ValueTree* tree, const juce::String& prefix = {});

    /** Sets the property when both key and value are non-empty. */
    static void setMetadataValue (juce::ValueTree* tree, const juce::String& key, const juce::String& value);

    /** "iXML Tree", made once: an Identifier made from text takes the
        process-wide string pool's lock. */
    static const juce::Identifier& treeType();

    juce::String text;
    juce::StringPairArray values;
    juce::ValueTree tree { treeType() };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (iXMLParser)
};
