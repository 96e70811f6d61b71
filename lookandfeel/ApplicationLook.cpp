#include "ApplicationLook.h"

#include "Fonts.h"

ApplicationLook ApplicationLook::create()
{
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
