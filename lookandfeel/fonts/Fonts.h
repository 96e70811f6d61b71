#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The interface's typefaces: the 14 faces embedded in the executable, turned
    into fonts once, found by style name, and the role fonts drawn with them.

    A process-wide singleton, created on first use under its lock and deleted
    at shutdown with the UI library's other shutdown-deleted objects; it is
    never created a second time. The role fonts and getBaseFontWithStyle are
    static: once the singleton is gone they return the default sans-serif
    font at the role's height, so late painting at shutdown cannot reach a
    deleted object. Fonts are only read after construction; use them from the
    message thread. */
class Fonts final : public juce::DeletedAtShutdown
{
public:
    /** UI library style flags accepted by getBaseFontWithStyle. */
    enum StyleFlags
    {
        plain = 0,
        bold = 1,
        italic = 2
    };

    /** The singleton, created on first use; nullptr once it was deleted. */
    static Fonts* getInstance();

    ~Fonts() override;

    /** The first embedded face whose family name immediately followed by its
        style name matches "*" + style + "*" (plus "Italic*" with the italic
        flag, then "Bold*" with the bold flag), compared ignoring case, at
        height 14. When none matches, a warning is logged and the default
        sans-serif font at 14 is returned. */
    static juce::Font getBaseFontWithStyle (const juce::String& style, int styleFlags);

    static juce::Font baseRegular();
    static juce::Font baseLight();
    static juce::Font baseMedium();
    static juce::Font baseBold();
    static juce::Font regular();
    static juce::Font metadata();
    static juce::Font title();
    static juce::Font control();
    static juce::Font browser();
    static juce::Font comboBox();
    static juce::Font paths();
    static juce::Font levelMeterChannel();
    static juce::Font resultsHeader();

    /** The embedded faces in search order (14 entries). */
    const juce::Array<juce::Font>& getFonts() const noexcept { return fonts; }

    /** The pattern getBaseFontWithStyle matches with. */
    static juce::String makePattern (const juce::String& style, int styleFlags);

    /** The text a face is matched by: its family name followed directly by
        its style name (for example "RobotoBold"). */
    static juce::String candidateName (const juce::Font& font);

private:
    Fonts();

    juce::Font findFont (const juce::String& style, int styleFlags) const;
    static juce::Font roleFont (const juce::String& style, float height, float extraKerning = 0.0f);

    juce::Array<juce::Font> fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fonts)
};
