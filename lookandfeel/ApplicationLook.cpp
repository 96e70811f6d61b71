#include "ApplicationLook.h"

#include "Fonts.h"

#include <cstdlib>

namespace
{
/** The interface draws with its embedded faces only. Before the first
    typeface is made, the UI library's list of system fonts is limited to
    DejaVu (its serif and monospaced defaults) unless the user named font
    folders himself; otherwise the library opens every font file of the
    system (the CJK collections among them) at start-up. */
void limitSystemFontScan()
{
    if (std::getenv ("JUCE_FONT_PATH") == nullptr)
        setenv ("JUCE_FONT_PATH", "/usr/share/fonts/truetype/dejavu", 0);
}
} // namespace

ApplicationLook ApplicationLook::create()
{
    limitSystemFontScan();
    ApplicationLook look;
    look.cache = std::make_unique<LookAndFeelCache>();
    juce::LookAndFeel::setDefaultLookAndFeel (look.cache->findLookAndFeel (LookAndFeelCache::main));
    look.skin = std::make_unique<SkinController>();
    look.skin->addListener (look.cache.get());
    look.cache->skinChanged (look.skin.get());
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (Fonts::control().getTypefacePtr());
    return look;
}

void ApplicationLook::reset()
{
    if (skin != nullptr && cache != nullptr)
        skin->removeListener (cache.get());
    skin.reset();
    cache.reset();
}
