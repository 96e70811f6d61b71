/*
 * Reads, changes and prints XML text through tinyxml2, converting between its UTF-8 buffers and
 * JUCE strings.
 */
#include "XmlText.h"
#include "sound/TextValidation.h"

namespace XmlText
{
juce::String textOf (const tinyxml2::XMLElement* element)
{
    if (element == nullptr)
        return {};

    // Only the first child counts: text that follows a comment or a nested element yields an empty
    // result.
    if (auto* first = element->FirstChild())
        if (auto* textNode = first->ToText())
            return TextValidation::fromUtf8 (textNode->Value());

    return {};
}

int leadingInteger (const juce::String& text)
{
    // Stops at the first character that is not a digit, so "25/1" gives 25.
    return std::atoi (text.toRawUTF8());
}

void setText (tinyxml2::XMLElement* element, const juce::String& text)
{
    if (text.isEmpty())
    {
        if (auto* first = element->FirstChild())
            if (auto* textNode = first->ToText())
                textNode->SetValue ("");
        return;
    }

    element->SetText (text.toRawUTF8());
}

juce::String print (const tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLPrinter printer;
    document.Print (&printer);
    // CStrSize counts the terminating zero, which must not become part of the string.
    return TextValidation::fromUtf8 (printer.CStr(), (size_t) juce::jmax (0, printer.CStrSize() - 1));
}
} // namespace XmlText
