#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** Draws the small pictures of the results table: the location icon of the
    status column, the rating stars, the multi-mono marker and the target
    marker. One object for the whole process; it is a component only so that
    its colour ids resolve through the default look. Every picture is read
    and recoloured once, at the first paint, and kept: a later change of the
    skin does not recolour them, and a picture that failed to load is not
    tried again (its type then draws nothing). The location and target icons
    are rendered once per size into small images, which every row then
    copies (a row used to lay out and fill the icon's shapes, and for the
    faded target a layer of its own). Message thread only. */
class ResultsIconPainter : public juce::Component,
                           public juce::DeletedAtShutdown
{
public:
    enum IconType
    {
        starFilled = 0,
        starEmpty,
        localFile,
        fileMissing,
        localLocked,
        cloudOnline,
        cloudOffline,
        cloudCredit,
        cloudTimed,
        multimonoMarker,
        targetOn,
        targetOff
    };

    ResultsIconPainter() = default;
    ~ResultsIconPainter() override;

    /** Draws the picture of type into area (stars in the context's colour);
        a type outside the enum draws nothing. */
    void paintIcon (juce::Graphics& g, int type, juce::Rectangle<float> area);

    /** Draws the colour-tag dot in square: filled with colour, or (outline)
        its 1-pixel ring in colour. Copied, like the icons, from a picture
        rendered once per colour and square; every pixel comes out as a
        direct fillEllipse or drawEllipse would leave it (a ring used to be
        stroked into a new path in every row). */
    void paintTagDot (juce::Graphics& g, juce::Rectangle<float> square, juce::Colour colour, bool outline);

    JUCE_DECLARE_SINGLETON (ResultsIconPainter, true)

private:
    /** Draws into area from a picture rendered once per type, colour and
        area by draw (called with a context of the picture), at the given
        opacity; false when the context is scaled (the caller then draws
        itself). */
    template <typename Draw>
    bool drawFromCache (juce::Graphics& g, int type, juce::uint32 argb, juce::Rectangle<float> area, float opacity, Draw&& draw);
    void loadIcons();
    std::unique_ptr<juce::Drawable> loadRecoloured (const juce::String& path, int colourId);

    bool iconsLoaded = false;
    juce::Path emptyStarPath, filledStarPath;
    std::unique_ptr<juce::Drawable> localIcon, warningIcon, localLockedIcon, cloudOnlineIcon, cloudOfflineIcon,
        cloudCreditIcon, cloudTimedIcon, targetOnIcon, targetOffIcon;
    juce::Image multimonoImage;

    struct Rendered
    {
        int type;
        juce::uint32 argb;
        juce::Rectangle<float> area;
        juce::Image image;
    };
    std::vector<Rendered> rendered;

    JUCE_DECLARE_NON_COPYABLE (ResultsIconPainter)
};
