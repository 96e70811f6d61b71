#pragma once

#include "SvgImageProvider.h"

/** One SVG from the images folder, drawn in the colour of a colour id and
    recoloured whenever the look and feel changes. A negative colour id
    keeps the file's own colours. Clicks pass through to what lies below. */
class Icon : public juce::Component
{
public:
    Icon (const juce::String& relativePath, int colourId);
    ~Icon() override;

    void updateIconColours();
    void lookAndFeelChanged() override;
    void resized() override;

    SvgImageProvider svg;
    int colourId;

    juce::Drawable* getShownDrawable() const noexcept { return shownDrawable.get(); }

private:
    std::unique_ptr<juce::Drawable> shownDrawable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Icon)
};
