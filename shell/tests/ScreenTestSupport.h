#pragma once

// Display tests of the shell on the private display: what the screen shows
// (ScreenCapture.h) measured against plain-coloured windows.

#include "GuiTestFixture.h"
#include "ScreenCapture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace screentest
{
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** How many pixels of the area are (nearly) the colour. */
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
    return count;
}

/** The share of the area's pixels that are not (nearly) the colour. */
inline double shareNotNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
{
    area = area.getIntersection (image.getBounds());
    const auto total = area.getWidth() * area.getHeight();
    return total == 0 ? 0.0 : 1.0 - (double) countNear (image, area, colour, tolerance) / total;
}

/** A main window named "Harkwell" whose 1000 x 600 content is one plain
    colour, shown and placed by the window manager before the test starts. */
class PlainWindowTest : public GuiTest
{
protected:
    PlainWindowTest()
    {
        window.setUsingNativeTitleBar (true);
        content.setSize (1000, 600);
        window.setContentNonOwned (&content, true);
        window.setTopLeftPosition (100, 100);
        // Shown again when the server still has it unmapped after five
        // seconds: a window mapped while openbox is still starting can stay
        // so (seen in about 1 of 10 runs under load).
        for (int attempt = 0; attempt < 3 && serverGeometry ("Harkwell").isEmpty(); ++attempt)
        {
            if (attempt > 0)
            {
                window.setVisible (false);
                pump (100);
            }
            window.setVisible (true);
            const auto end = juce::Time::getMillisecondCounter() + 5000;
            while (serverGeometry ("Harkwell").isEmpty() && juce::Time::getMillisecondCounter() < end)
                pump (50);
        }
        pump (300);
    }

    ~PlainWindowTest() override { window.clearContentComponent(); }

    struct Content : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (colour); }
        juce::Colour colour { 0xff2a6f3c };
    };

    juce::DocumentWindow window { "Harkwell", juce::Colours::black, juce::DocumentWindow::allButtons, true };
    Content content;
};
} // namespace screentest
