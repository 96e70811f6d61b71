// The commands: perform hands each to the command wiring; the ready clip the
// commands act on and the Send bar's enabling.

#include "MarlComponent.h"

#include "CommandWiring.h"

bool MarlComponent::hasReadyClip() const
{
    return currentClip() != nullptr && (bool) currentClip()->state.getProperty ("clipReady") && currentClip()->isValid();
}

void MarlComponent::setExportEnabled (bool enabled)
{
    if (enabled == exportEnabled)
        return;
    exportEnabled = enabled;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (this), enabled] {
        if (safe != nullptr)
            safe->exportComponent.exportEnabled (enabled);
    });
}

bool MarlComponent::perform (int commandId)
{
    return commandWiring != nullptr && commandWiring->perform (commandId);
}
