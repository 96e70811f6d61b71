/*
 * Makes links of the sign-in scheme reach this program, first by declaring the scheme in the
 * bundle's property list, then by asking for a desktop handler for the running executable. The
 * second step runs whatever the first returned. Once the declaration is there, later runs leave
 * the property list untouched.
 */
#include "SchemeRegistration.h"

#include "MarlLogger.h"
#include "ResourceUtilities.h"

#include <SchemeHandlerRegistration.h>

namespace SchemeRegistration
{
namespace
{
    // The caller owns the returned element; addChildElement passes that ownership to the parent.
    juce::XmlElement* textElement (const juce::String& tag, const juce::String& text)
    {
        auto* element = new juce::XmlElement (tag);
        element->addTextElement (text);
        return element;
    }
} // namespace

bool declareSchemeInBundle (const juce::File& infoPlist)
{
    if (! infoPlist.existsAsFile())
        return false;
    auto root = juce::XmlDocument::parse (infoPlist);
    if (root == nullptr)
        return false;

    juce::XmlElement* dict = nullptr;
    for (auto* child : root->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("dict"))
        {
            dict = child;
            break;
        }
    if (dict == nullptr)
        return false;

    // Only direct children of the top dictionary are searched, so the same key nested deeper does
    // not count as a declaration.
    for (auto* child : dict->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("key") && child->getAllSubText().trim().equalsIgnoreCase ("CFBundleURLTypes"))
            return false;

    // A property list pairs keys with values by position, so each key element must be directly
    // followed by its value: here the key, then an array holding one dictionary.
    dict->addChildElement (textElement ("key", "CFBundleURLTypes"));
    auto* types = dict->createNewChildElement ("array");
    auto* type = types->createNewChildElement ("dict");
    type->addChildElement (textElement ("key", "CFBundleTypeRole"));
    type->addChildElement (textElement ("string", "Editor"));
    type->addChildElement (textElement ("key", "CFBundleURLName"));
    type->addChildElement (textElement ("string", "Harkwell"));
    type->addChildElement (textElement ("key", "CFBundleURLSchemes"));
    type->createNewChildElement ("array")->addChildElement (textElement ("string", "Harkwell"));

    juce::XmlElement::TextFormat format;
    // The parsed element tree does not carry the document type into the output, so it is supplied
    // again for writing.
    format.dtd = "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";
    format.customEncoding = "UTF-8";
    format.newLineChars = "\n";
    if (! root->writeTo (infoPlist, format))
    {
        MarlLogger::getInstance().logError ("SchemeRegistration::declareSchemeInBundle:", "could not write " + infoPlist.getFullPathName());
        return false;
    }
    return true;
}

void registerRunningApplication()
{
    // The result is ignored because false also covers the usual case of an existing declaration.
    // For a resources folder "Contents/Resources" the file is "Contents/Info.plist".
    declareSchemeInBundle (ResourceUtilities::getResourcesFolder().getParentDirectory().getChildFile ("Info.plist"));
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    if (! SchemeHandlerRegistration::ensureHandler ("Harkwell", executable))
        MarlLogger::getInstance().logError ("SchemeRegistration::registerRunningApplication:",
                                            "the desktop names no handler of harkwell:// links; sign-in through the browser cannot return");
}
} // namespace SchemeRegistration
