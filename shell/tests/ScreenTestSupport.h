#pragma once

// What the X server shows, for display tests on the private display: the
// screen read back through ImageMagick's import, and a window's place as the
// server has it (xwininfo's absolute corner; xdotool's geometry adds
// openbox's frame offset once more).

#include "GuiTestFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace screentest
{
inline juce::String run (const juce::StringArray& args)
{
    juce::ChildProcess process;
    if (! process.start (args))
        return {};
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return output;
}

/** The whole screen; kept in HARKWELL_SNAPSHOT_DIR under `name` when set. */
inline juce::Image screenshot (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("harkwell-screen-" + juce::Uuid().toString());
    if (auto* kept = std::getenv ("HARKWELL_SNAPSHOT_DIR"))
        folder = juce::File (juce::String (kept));
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    run ({ "import", "-window", "root", file.getFullPathName() });
    auto image = juce::ImageFileFormat::loadFrom (file);
    if (std::getenv ("HARKWELL_SNAPSHOT_DIR") == nullptr)
        folder.deleteRecursively();
    return image;
}

/** Where the server shows the client area of the visible window named `name`. */
inline juce::Rectangle<int> serverGeometry (const juce::String& name)
{
    const auto id = juce::StringArray::fromLines (run ({ "xdotool", "search", "--onlyvisible", "--name", "^" + name + "$" }).trim())[0];
    if (id.isEmpty())
        return {};
    int x = 0, y = 0, w = 0, h = 0;
    for (auto line : juce::StringArray::fromLines (run ({ "xwininfo", "-id", id })))
    {
        line = line.trim();
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
        if (line.startsWith ("Absolute upper-left X:"))
            x = value;
        else if (line.startsWith ("Absolute upper-left Y:"))
            y = value;
        else if (line.startsWith ("Width:"))
            w = value;
        else if (line.startsWith ("Height:"))
            h = value;
    }
    return { x, y, w, h };
}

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
