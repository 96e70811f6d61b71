#pragma once

#include "OptionListener.h"

#include <functional>

/** Keeps the audition's mono switch on the current delivery target's
    "Exports to this target as mono" setting: when that setting of the
    current target is written (the preferences, the Send bar's menu), the
    switch follows it at once; other targets' settings and other options
    change nothing. Registers itself with the settings store for its
    lifetime. Message thread only. */
class TargetMonoFollower : private OptionListener
{
public:
    struct Hooks
    {
        /** The current delivery target's name ("Pro Tools", "Folder on Disk", ...). */
        std::function<juce::String()> currentTarget;
        /** The current target's mono export setting. */
        std::function<bool()> targetExportsInMono;
        /** The audition's mono switch as it stands. */
        std::function<bool()> isSummingToMono;
        /** Sets the switch without storing it for the target. */
        std::function<void (bool)> setSumToMono;
    };

    explicit TargetMonoFollower (Hooks hooks);
    ~TargetMonoFollower() override;

    /** Whether `key` is the mono export option of `target`. */
    static bool isMonoOptionOf (const juce::Identifier& key, const juce::String& target);

    /** Puts the switch on the current target's setting when they differ. */
    void follow();

private:
    void optionChanged (OptionBroadcaster* source, const juce::Identifier& key) override;

    Hooks hooks;

    JUCE_DECLARE_NON_COPYABLE (TargetMonoFollower)
};
