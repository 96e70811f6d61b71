// The import panel and file drags over the main window; the imports
// themselves are the import wiring's (ImportWiring).

#include "MarlComponent.h"

#include "UIConstants.h"

void MarlComponent::closeImportPanel()
{
    importFileDragHandler.panelShown = false;
    if (! importComponent.isVisible())
        return;
    importButton.setToggleState (false, juce::dontSendNotification);
    importComponent.setVisible (false);
    if (auto* holder = dockableWindowController->getDockPanelForComponent (Dockable::PanelNames::Collections))
        holder->toFront (false);
    resized();
}

//==============================================================================
// File drags over the main window

bool MarlComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    // Not while one of our own clips is being dragged out to another program.
    if (exportComponent.dragContent.dragInProgress)
        return false;
    if (waveformComponent != nullptr && waveformComponent->dragDropOverlay.externalDragActive)
        return false;
    return true;
}

void MarlComponent::filesDropped (const juce::StringArray&, int, int) {}
