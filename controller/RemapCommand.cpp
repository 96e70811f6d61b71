/*
 * Stores the loaded path before reading the source list, so that the row to edit can be found by
 * the source setMap returned.
 */
#include "RemapCommand.h"

void RemapCommand::run()
{
    auto* page = hooks.openRemapPage != nullptr ? hooks.openRemapPage() : nullptr;
    if (page == nullptr)
        return;

    const auto path = hooks.loadedFilePath != nullptr ? hooks.loadedFilePath() : juce::String();
    const auto source = page->setMap (path, {});
    const auto sources = hooks.sourcePaths != nullptr ? hooks.sourcePaths() : juce::StringArray();
    page->editRow (sources.indexOf (source, false));
}
