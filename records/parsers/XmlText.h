#pragma once

#include <juce_core/juce_core.h>
#include <tinyxml2.h>

/** Small helpers shared by the iXML reader and writer. */
namespace XmlText
{
/** The element's text: the value of its first child node when that node is
    a text node (CDATA included), otherwise empty. UTF-8. */
juce::String textOf (const tinyxml2::XMLElement* element);

/** The leading decimal integer of a text (blanks, sign, digits); 0 when there is none. */
int leadingInteger (const juce::String& text);

/** Sets an element's text; an empty text clears an existing text node and
    adds none. */
void setText (tinyxml2::XMLElement* element, const juce::String& text);

/** The document printed by tinyxml2's default (indented) printer. */
juce::String print (const tinyxml2::XMLDocument& document);
} // namespace XmlText
