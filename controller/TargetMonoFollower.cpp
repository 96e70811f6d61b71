/*
 * Filters the settings store's notices down to one key, the current target's mono option, and
 * brings the audition's switch into line with that setting through the hooks.
 */
#include "TargetMonoFollower.h"

#include "Options.h"

TargetMonoFollower::TargetMonoFollower (Hooks h) : hooks (std::move (h))
{
    Options::getInstance()->addOptionListener (this);
}

TargetMonoFollower::~TargetMonoFollower()
{
    if (auto* options = Options::getInstanceWithoutCreating())
        options->removeOptionListener (this);
}

bool TargetMonoFollower::isMonoOptionOf (const juce::Identifier& key, const juce::String& target)
{
    const auto& family = Options::optionExportInMonoEnabled;
    // A target without an entry has no mono option, so no key matches it.
    const auto entry = family.find (target);
    return entry != family.end() && entry->second == key;
}

void TargetMonoFollower::follow()
{
    const bool mono = hooks.targetExportsInMono();
    if (mono != hooks.isSummingToMono())
        hooks.setSumToMono (mono);
}

void TargetMonoFollower::optionChanged (OptionBroadcaster*, const juce::Identifier& key)
{
    if (isMonoOptionOf (key, hooks.currentTarget()))
        follow();
}
