#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Loads one SVG file below the bundle's images folder. The drawable is
    null when the file is missing or cannot be parsed. */
class SvgImageProvider
{
public:
    explicit SvgImageProvider (const juce::String& relativePath);

    /** Gives every visible shape of the tree the colour; invisible fills
        (alpha 0, or gradients without a visible stop) stay as they are. */
    static void recolourDrawable (juce::Drawable* drawable, const juce::Colour& colour);

    /** The first element, depth-first, whose component id equals id. */
    static juce::Drawable* findDrawableWithId (const juce::String& id, juce::Drawable* drawable);

    /** A fresh copy of the loaded drawable recoloured to colour, or a plain
        copy when useColour is false; null when nothing loaded. */
    std::unique_ptr<juce::Drawable> createRecolouredCopy (const juce::Colour& colour);

    std::unique_ptr<juce::Drawable> drawable;
    std::unique_ptr<juce::Drawable> recolouredDrawable;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SvgImageProvider)
};
