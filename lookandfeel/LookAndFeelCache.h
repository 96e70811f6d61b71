#pragma once

#include "MainLookAndFeel.h"
#include "SkinChangeListener.h"

#include <map>
#include <memory>

/** Owns the ten look-and-feel objects of the application and hands them out
    by type. The map is complete when the constructor returns and never
    changes afterwards, so findLookAndFeel needs no lock (the audio callback
    looks up the level-meter look). Owned by the application object. */
class LookAndFeelCache final : public SkinChangeListener
{
public:
    enum Type : int
    {
        main = 0,
        audioSettings = 1,
        metaData = 2,
        levelMeter = 3,
        statusBar = 4,
        import = 5,
        account = 6,
        collections = 7,
        splash = 8,
        sharing = 9
    };

    /** Creates the ten looks in type order. */
    LookAndFeelCache();
    ~LookAndFeelCache() override;

    /** The look stored under the type (not owned by the caller), or nullptr. */
    juce::LookAndFeel* findLookAndFeel (Type type) const;

    /** For each look in type order: the applier's colours, then its
        setDependentColours. */
    void skinChanged (SkinApplier* applier) override;

private:
    std::map<Type, std::unique_ptr<MainLookAndFeel>> lookAndFeels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelCache)
};
