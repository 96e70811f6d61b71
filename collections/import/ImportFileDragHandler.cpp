/*
 * Shows the import panel on the first enter of a file drag and hides it on an exit that ends
 * outside the keep-open components, with panelShown remembering which of the two happened last.
 */
#include "ImportFileDragHandler.h"

ImportFileDragHandler::ImportFileDragHandler()
{
    setInterceptsMouseClicks (false, false);
}

void ImportFileDragHandler::fileDragEnter (const juce::StringArray&, int, int)
{
    if (panelShown)
        return;
    panelShown = true;
    showImportPanel();
}

void ImportFileDragHandler::fileDragExit (const juce::StringArray&)
{
    const auto screen = mousePosition();
    for (auto* component : keepOpenComponents)
        if (component != nullptr && component->getLocalBounds().contains (component->getLocalPoint (nullptr, screen)))
            return;
    if (! panelShown)
        return;
    panelShown = false;
    hideImportPanel();
}

void ImportFileDragHandler::filesDropped (const juce::StringArray&, int, int)
{
    // Clears the flag without hiding the panel, so it stays open after a drop and the next drag
    // calls showImportPanel again.
    panelShown = false;
}
