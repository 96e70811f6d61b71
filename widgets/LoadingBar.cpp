/*
 * Sweeps a bar by looping two animations, one running x from 0 to 1 and the next back to 0, both
 * feeding updateFromAnimation(). That turns x into a position and width and repaints; paint()
 * leaves the drawing to the look-and-feel and draws nothing when that lacks the methods.
 */
#include "LoadingBar.h"

LoadingBar::LoadingBar() : animation (std::make_unique<SequentialAnimation>())
{
    auto forward = std::make_shared<PropertyAnimation> (0.0, 1.0, 1000);
    auto backward = std::make_shared<PropertyAnimation> (1.0, 0.0, 1000);
    forward->setPropertyCallback ([this] (juce::var v) { updateFromAnimation ((double) v); });
    backward->setPropertyCallback ([this] (juce::var v) { updateFromAnimation ((double) v); });
    animation->addAnimation (forward);
    animation->addAnimation (backward);
    animation->looping = true;
}

LoadingBar::~LoadingBar()
{
    animation->stopAnimation();
    animation.reset();
}

void LoadingBar::resized()
{
    barArea = getLocalBounds();
}

void LoadingBar::paint (juce::Graphics& g)
{
    auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());
    if (methods == nullptr)
        return;
    methods->drawLoadingBarBackground (g, *this, 0, 0, getWidth(), getHeight());
    methods->drawLoadingBar (g, *this, barArea.getX() + barX, barArea.getY(), barWidth, barArea.getHeight());
}

void LoadingBar::updateFromAnimation (double x)
{
    // The bar grows to a quarter of the width at the centre, then shrinks to nothing. At width
    // 248, q is 62 and travel 93: x = 0.5 gives a bar of 62 at 93, x = 1 a bar of 0 at 248.
    const int q = (int) ((float) getWidth() * 0.25f);
    const int travel = barArea.getWidth() / 2 - q / 2;
    if (x <= 0.5)
    {
        const float f = (float) (2.0 * x);
        barWidth = (int) ((float) q * f);
        barX = (int) (f * f * (float) travel);
    }
    else
    {
        const float t = juce::jmin (1.0f, (float) ((x - 0.5) * 2.0));
        barWidth = (int) ((1.0f - t) * (float) q);
        barX = (int) ((float) travel + (float) travel * (-(t - 2.0f) * t) + (float) q - (float) barWidth);
    }
    repaint();
}
