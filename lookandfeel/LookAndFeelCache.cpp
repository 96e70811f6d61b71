/*
 * Fills a map from type to look once, then serves lookups and recolours the looks when the skin
 * changes. Entries are held as MainLookAndFeel, so the virtual setDependentColours reaches a
 * variant's override. The destructor also withdraws a look that is still JUCE's global default.
 */
#include "LookAndFeelCache.h"

#include "variants/AccountLookAndFeel.h"
#include "variants/AudioSettingsLookAndFeel.h"
#include "variants/CollectionsLookAndFeel.h"
#include "variants/ImportLookAndFeel.h"
#include "variants/MarlLevelMeterLookAndFeel.h"
#include "variants/MetaDataLookAndFeel.h"
#include "variants/SharingLookAndFeel.h"
#include "variants/SplashLookAndFeel.h"
#include "variants/StatusBarLookAndFeel.h"

LookAndFeelCache::LookAndFeelCache()
{
    lookAndFeels[main] = std::make_unique<MainLookAndFeel>();
    lookAndFeels[audioSettings] = std::make_unique<AudioSettingsLookAndFeel>();
    lookAndFeels[metaData] = std::make_unique<MetaDataLookAndFeel>();
    lookAndFeels[levelMeter] = std::make_unique<MarlLevelMeterLookAndFeel>();
    lookAndFeels[statusBar] = std::make_unique<StatusBarLookAndFeel>();
    lookAndFeels[import] = std::make_unique<ImportLookAndFeel>();
    lookAndFeels[account] = std::make_unique<AccountLookAndFeel>();
    lookAndFeels[collections] = std::make_unique<CollectionsLookAndFeel>();
    lookAndFeels[splash] = std::make_unique<SplashLookAndFeel>();
    lookAndFeels[sharing] = std::make_unique<SharingLookAndFeel>();
}

LookAndFeelCache::~LookAndFeelCache()
{
    // The default look must not outlive the object it points at.
    auto& defaultLook = juce::LookAndFeel::getDefaultLookAndFeel();
    // The map is destroyed only after this body, so the looks are still alive while their
    // addresses are compared.
    for (const auto& entry : lookAndFeels)
        if (entry.second.get() == &defaultLook)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

juce::LookAndFeel* LookAndFeelCache::findLookAndFeel (Type type) const
{
    const auto found = lookAndFeels.find (type);
    return found != lookAndFeels.end() ? found->second.get() : nullptr;
}

void LookAndFeelCache::skinChanged (SkinApplier* applier)
{
    for (auto& [type, look] : lookAndFeels)
    {
        // Without an applier the colour table stays as it is, but the derived colours are still
        // worked out again.
        if (applier != nullptr)
            applier->applySkinToLookAndFeel (look.get());
        // Must follow the applier: run first, it would derive from the previous skin's colours.
        look->setDependentColours();
    }
}
