/*
 * Shared support for the look tests: a fixture that renews the library's message manager, a
 * temporary bundle folder selected through an environment variable, and helpers that render to
 * images and compare pixels.
 */
#include "LookTestSupport.h"

#include <cstdlib>

namespace harkwell::test
{
void LookTest::SetUp()
{
    // The library takes the thread that creates the message manager as its message thread, so a
    // new one ties it to the thread running this test.
    juce::MessageManager::deleteInstance();
    juce::MessageManager::getInstance();
}

void LookTest::TearDown()
{
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

ScopedBundle::ScopedBundle()
{
    if (const char* value = std::getenv ("HARKWELL_BUNDLE_DIR"))
    {
        // Copied because a later setenv may invalidate getenv's pointer; the flag tells an unset
        // variable from an empty one when restoring.
        hadPrevious = true;
        previous = value;
    }
    themesFolder().createDirectory();
    setenv ("HARKWELL_BUNDLE_DIR", folder.get().getFullPathName().toRawUTF8(), 1);
}

ScopedBundle::~ScopedBundle()
{
    if (hadPrevious)
        setenv ("HARKWELL_BUNDLE_DIR", previous.toRawUTF8(), 1);
    else
        unsetenv ("HARKWELL_BUNDLE_DIR");
}

juce::File ScopedBundle::themesFolder() const
{
    return folder.get().getChildFile ("Contents/Resources/Themes");
}

void ScopedBundle::writeTheme (const juce::String& name, const juce::String& json) const
{
    themesFolder().getChildFile (name + ".json").replaceWithText (json);
}

juce::uint32 pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

bool near (juce::uint32 actual, juce::uint32 expected, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs ((int) ((actual >> shift) & 0xff) - (int) ((expected >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::Image canvas (int width, int height, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);
    return image;
}
} // namespace harkwell::test
