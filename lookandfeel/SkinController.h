#pragma once

#include "SkinChangeListener.h"

#include <map>

/** The skin: named colours read from a theme file in the bundle's
    "Contents/Resources/Themes/" folder and set on every look-and-feel under
    the colour ids of colourIdMap.

    The constructor lists the themes and loads "Dark Mode". Owned by the
    application for the whole run; used on the message thread only. Nothing
    here fails loudly: a missing or broken theme leaves the looks with their
    built-in colours. */
class SkinController final : public SkinApplier
{
public:
    /** The themes folder, relative to the application bundle. */
    static const juce::String themesFolderName;
    /** The theme applied at start-up. */
    static const juce::String defaultThemeName;
    /** The 31 colour names a theme may set, with the colour id each sets. */
    static const std::map<juce::String, int> colourIdMap;

    SkinController();
    ~SkinController() override = default;

    /** Reads one theme (its file name without ".json") into the skin colours
        and, when the file holds "data"."colours", tells every listener. */
    void loadSkin (const juce::String& themeName);

    /** Appends a listener unless it is already registered. */
    void addListener (SkinChangeListener* listener);
    void removeListener (SkinChangeListener* listener);

    void applySkinToLookAndFeel (juce::LookAndFeel* lookAndFeel) override;

    const juce::StringArray& getThemeNames() const noexcept { return themeNames; }
    const juce::String& getLastError() const noexcept { return lastError; }
    const std::map<juce::String, juce::Colour>& getSkinColours() const noexcept { return skinColours; }

    /** A theme file's colour text: hex digits shifted into 32 bits, other
        characters skipped; opaque unless the text has 8 or more characters. */
    static juce::Colour parseHexColour (const juce::String& text);
    /** A colour from an "rgba" list: 8-bit red, green, blue, alpha 0.0-1.0. */
    static juce::Colour parseRgbaColour (const juce::Array<juce::var>& values);

    /** Reads the colours of a theme's JSON text; false (and the map left
        alone) when it holds no "data"."colours". */
    static bool readColours (const juce::var& theme, std::map<juce::String, juce::Colour>& colours);

private:
    void listThemes();
    static juce::File getThemesFolder();

    juce::StringArray themeNames;
    juce::String lastError;
    std::map<juce::String, juce::Colour> skinColours;
    juce::ListenerList<SkinChangeListener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SkinController)
};
