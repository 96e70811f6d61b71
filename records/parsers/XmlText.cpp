#include "XmlText.h"

namespace XmlText
{
juce::String textOf (const tinyxml2::XMLElement* element)
{
    if (element == nullptr)
        return {};

    if (auto* first = element->FirstChild())
        if (auto* textNode = first->ToText())
            return juce::String::fromUTF8 (textNode->Value());

    return {};
}

int leadingInteger (const juce::String& text)
{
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
    return juce::String::fromUTF8 (printer.CStr());
}
} // namespace XmlText
