/*
 * Reads skins from JSON theme files in the application bundle and puts their colours on
 * look-and-feels. Loading a skin turns its entries into a map from name to colour, then tells each
 * listener and hands it the controller as the applier. A listener recolours a look by passing it
 * back to applySkinToLookAndFeel, which translates names to colour ids. The default skin is loaded
 * during construction, before a listener can be added, so a look made later has to be given its
 * colours by a direct call.
 */
#include "SkinController.h"

#include "ResourceUtilities.h"

// Serves the listing only. loadSkin spells the same folder out, so a change of place has to be
// made in both.
const juce::String SkinController::themesFolderName { "Contents/Resources/Themes/" };
const juce::String SkinController::defaultThemeName { "Dark Mode" };

// Translates skin names to the ids set on a look. A name absent here is passed over when the skin
// is applied, but other entries of the skin can still link to it.
const std::map<juce::String, int> SkinController::colourIdMap {
    { "backgroundA", 0x2000000 },
    { "backgroundB", 0x2000001 },
    { "backgroundC", 0x2000002 },
    { "textA", 0x2000003 },
    { "textB", 0x2000004 },
    { "textC", 0x2000005 },
    { "dimText", 0x2000006 },
    { "selectedText", 0x2000007 },
    { "selectedItem", 0x2000008 },
    { "hintIcons", 0x2000009 },
    { "iconButtonOn", 0x2000010 },
    { "iconButtonOff", 0x2000011 },
    { "iconButtonHover", 0x2000012 },
    { "iconButtonDisabled", 0x2000013 },
    { "mainBackground", 0x2000040 },
    { "waveform", 0x2000017 },
    { "separator", 0x2000018 },
    { "levelMeterGradientLow", 0x220000e },
    { "levelMeterGradientMid", 0x220000f },
    { "levelMeterGradientMax", 0x2200010 },
    { "resultsRowHighlight", 0x2000020 },
    { "resultsTextHighlight", 0x2000021 },
    { "resultsSeparator", 0x2000022 },
    { "browserMissingFileText", 0x2000023 },
    { "searchIcon", 0x2000113 },
    { "textEditorText", 0x1000201 },
    { "dragGrip", 0x2000044 },
    { "checkboxBorder", 0x2000137 },
    { "panelBackground", 0x2000046 },
    { "waveformCropHandle", 0x2000047 },
    { "waveformFadeHandle", 0x2000048 },
};

SkinController::SkinController()
{
    listThemes();
    loadSkin (defaultThemeName);
}

juce::File SkinController::getThemesFolder()
{
    return ResourceUtilities::getBundleFolder().getChildFile (themesFolderName);
}

void SkinController::listThemes()
{
    const auto files = getThemesFolder().findChildFiles (juce::File::findFiles, true, "*");
    for (const auto& file : files)
    {
        juce::var parsed;
        // Passing means valid JSON, whatever the file's extension or content, so a listed theme
        // may still hold no colours. A failing file is skipped and the listing goes on; lastError
        // keeps just the latest message.
        const auto result = juce::JSON::parse (file.loadFileAsString(), parsed);
        if (result.failed())
        {
            lastError = result.getErrorMessage();
            continue;
        }
        themeNames.add (file.getFileNameWithoutExtension());
    }
}

void SkinController::loadSkin (const juce::String& themeName)
{
    const auto file = ResourceUtilities::getBundleFolder()
                          .getChildFile ("Contents/Resources/")
                          .getChildFile ("Themes/")
                          .getChildFile (themeName + ".json");
    // A missing file reads as empty text, which parses to nothing.
    const auto theme = juce::JSON::parse (file.loadFileAsString());
    // On false the previous skin is still whole in skinColours, so nobody is told and the looks
    // stay as they are.
    if (! readColours (theme, skinColours))
        return;

    listeners.call ([this] (SkinChangeListener& listener) { listener.skinChanged (this); });
}

bool SkinController::readColours (const juce::var& theme, std::map<juce::String, juce::Colour>& colours)
{
    const auto data = theme["data"];
    auto* dataObject = data.getDynamicObject();
    if (dataObject == nullptr || ! dataObject->hasProperty ("colours"))
        return false;

    // Cleared only once the theme is known to have colours, so a failed read leaves the map
    // untouched. From here on links see this theme's entries alone, and a "colours" that is not an
    // array counts as an empty skin.
    colours.clear();
    const auto* elements = dataObject->getProperty ("colours").getArray();
    if (elements == nullptr)
        return true;

    for (const auto& element : *elements)
    {
        // Members of a non-object read as absent.
        const auto name = element["name"].toString();
        const auto hex = element["hex"].toString();
        const auto linked = element["linkedColour"].toString();
        juce::Array<juce::var> rgba;
        if (const auto* list = element["rgba"].getArray())
            rgba = *list;

        if (name.isEmpty())
            continue;

        // The first usable form wins: hex, then rgba, then the link. One or two rgba values count
        // only if a link is also given, and the link itself is then unused. An entry with no
        // usable form is skipped.
        juce::Colour colour;
        if (hex.isNotEmpty())
            colour = parseHexColour (hex);
        else if (rgba.size() >= 3 || (rgba.size() > 0 && linked.isNotEmpty()))
            colour = parseRgbaColour (rgba);
        else if (rgba.isEmpty() && linked.isNotEmpty())
        {
            // Finds only entries read earlier, so the order in the theme matters: a link to a
            // later or unknown name gives transparent black.
            const auto found = colours.find (linked);
            colour = found != colours.end() ? found->second : juce::Colour (0x00000000u);
        }
        else
            continue;

        // A repeated name takes the last usable entry, but links resolved before it keep the
        // earlier colour.
        colours[name] = colour;
    }
    return true;
}

juce::Colour SkinController::parseHexColour (const juce::String& text)
{
    juce::uint32 value = 0;
    // Characters that are not hex digits are skipped, so "#1e90ff" gives 0x1e90ff. Its length of 7
    // is below 8, so it is made opaque as 0xff1e90ff, while "801e90ff" keeps its own alpha of
    // 0x80.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);
        if (digit >= 0)
            value = (value << 4) | (juce::uint32) digit;
    }
    if (text.length() < 8)
        value |= 0xff000000u;
    return juce::Colour (value);
}

juce::Colour SkinController::parseRgbaColour (const juce::Array<juce::var>& values)
{
    const auto channel = [&values] (int index) -> juce::uint8 {
        if (index >= values.size())
            return 0;
        // Fractions cut towards zero, then the low 8 bits.
        return (juce::uint8) ((juce::int64) static_cast<double> (values[index]) & 0xff);
    };
    // Alpha is a fraction, unlike the channels: 0.2 gives 51. Anything from 1 up is opaque, as is
    // a missing fourth value.
    const double alpha = values.size() >= 4 ? static_cast<double> (values[3]) : 1.0;
    juce::uint8 alphaByte = 255;
    if (alpha <= 0.0)
        alphaByte = 0;
    else if (alpha < 1.0)
        alphaByte = (juce::uint8) juce::roundToInt (alpha * 255.0);
    return juce::Colour (channel (0), channel (1), channel (2), alphaByte);
}

void SkinController::addListener (SkinChangeListener* listener)
{
    // Adding does not report the skin already loaded. The list holds plain pointers, so a listener
    // has to be removed before it is destroyed.
    listeners.add (listener); // ListenerList ignores a listener already in it
}

void SkinController::removeListener (SkinChangeListener* listener)
{
    listeners.remove (listener);
}

void SkinController::applySkinToLookAndFeel (juce::LookAndFeel* lookAndFeel)
{
    if (lookAndFeel == nullptr)
        return;
    // Sets only the colours this skin names; other ids keep what the look had, including those
    // from a skin applied before.
    for (const auto& [name, colour] : skinColours)
    {
        const auto id = colourIdMap.find (name);
        if (id != colourIdMap.end())
            lookAndFeel->setColour (id->second, colour);
    }
}
