#pragma once

// What the X server shows, for tests on a private display: the screen read
// back through ImageMagick's import, and a window's place as the server has
// it (xwininfo's absolute corner; xdotool's geometry adds the window
// manager's frame offset once more).

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

namespace screentest
{
/** Runs a tool to its end; its output, or empty when it could not start. */
inline juce::String runTool (const juce::StringArray& args)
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
    runTool ({ "import", "-window", "root", file.getFullPathName() });
    auto image = juce::ImageFileFormat::loadFrom (file);
    if (std::getenv ("HARKWELL_SNAPSHOT_DIR") == nullptr)
        folder.deleteRecursively();
    return image;
}

/** Where the server shows the client area of the visible window named `name`. */
inline juce::Rectangle<int> serverGeometry (const juce::String& name)
{
    const auto id = juce::StringArray::fromLines (runTool ({ "xdotool", "search", "--onlyvisible", "--name", "^" + name + "$" }).trim())[0];
    if (id.isEmpty())
        return {};
    int x = 0, y = 0, w = 0, h = 0;
    for (auto line : juce::StringArray::fromLines (runTool ({ "xwininfo", "-id", id })))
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
} // namespace screentest
