#pragma once

#include "TemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace harkwell::test
{
/** Base fixture of the look tests: the UI library is initialised once for
    the process (the font singleton lives for the whole run, as in the
    application); every test gets a fresh message manager. */
class LookTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

/** A bundle folder of its own ("Contents/Resources/Themes" below it) that
    the looks read their themes from while the object exists. */
class ScopedBundle
{
public:
    ScopedBundle();
    ~ScopedBundle();

    juce::File themesFolder() const;
    /** Writes a theme file (name without ".json") holding the JSON text. */
    void writeTheme (const juce::String& name, const juce::String& json) const;

private:
    TemporaryFolder folder;
    juce::String previous;
    bool hadPrevious = false;
};

/** The colour of one pixel, as 0xAARRGGBB. */
juce::uint32 pixel (const juce::Image&, int x, int y);

/** Whether two colours differ by at most tolerance in every channel
    (for blended and antialiased pixels). */
bool near (juce::uint32 actual, juce::uint32 expected, int tolerance = 3);

/** Paints a component into an image of its size (no display needed). */
juce::Image snapshot (juce::Component&);

/** An image filled with one colour, for drawing calls made directly. */
juce::Image canvas (int width, int height, juce::Colour background = juce::Colours::transparentBlack);
} // namespace harkwell::test
