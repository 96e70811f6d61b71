/*
 * Paints two decorative components, neither of which takes mouse clicks, for itself or for its
 * children. The container leaves its drawing to the current look and feel, while the shadow fills
 * itself with a gradient worked out from its public fields at each paint.
 */
#include "RectangleContainer.h"

RectangleContainer::RectangleContainer()
{
    setInterceptsMouseClicks (false, false);
}

void RectangleContainer::paint (juce::Graphics& g)
{
    // Nothing is painted when the look and feel does not implement the interface. The cast drops
    // the fraction of the corner size, so 2.7 arrives as 2.
    if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawRectangleContainer (g, *this, 0, 0, getWidth(), getHeight(), (int) cornerSize);
}

void RectangleContainer::setBackgroundDefaultColour (const juce::Colour& colour)
{
    // Stored as hex text with alpha first, so opaque red becomes "ffff0000".
    getProperties().set ("backgroundColour", juce::String::toHexString ((int) colour.getARGB()));
    repaint();
}

ShadowComponent::ShadowComponent (Orientation o, int id, float alpha, int corner)
    : orientation (o), opacity (alpha), colourId (id), cornerSize (corner)
{
    setInterceptsMouseClicks (false, false);
}

void ShadowComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const auto c = findColour (colourId);
    // Clamped before the cast because 1.5 * 255 would not fit in eight bits; 0.5 gives 128.
    const juce::uint8 a = opacity <= 0.0f ? 0 : opacity >= 1.0f ? 255
                                                                : (juce::uint8) juce::roundToInt (opacity * 255.0f);

    // The gradient starts dense at the named side: Left with a width of 10 fades from x = 0 to x =
    // 10.
    juce::Point<float> from, to;
    switch (orientation)
    {
        case Left:
            from = { 0.0f, (float) (H / 2) };
            to = { (float) W, (float) (H / 2) };
            break;
        case Right:
            from = { (float) W, (float) (H / 2) };
            to = { 0.0f, (float) (H / 2) };
            break;
        case Top:
            from = { (float) (W / 2), 0.0f };
            to = { (float) (W / 2), (float) H };
            break;
        case Bottom:
            from = { (float) (W / 2), (float) H };
            to = { (float) (W / 2), 0.0f };
            break;
        default: break;
    }

    g.setGradientFill (juce::ColourGradient (c.withAlpha (a), from, c.withAlpha ((juce::uint8) 0), to, false));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) W, (float) H, (float) cornerSize);
}
