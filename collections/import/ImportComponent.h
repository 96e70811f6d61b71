#pragma once

#include "ImportFilesComponent.h"
#include "ImportTargetComponent.h"

#include <ColouredButton.h>
#include <MessageDialog.h>
#include <SettableHelpInfoClient.h>

#include <functional>
#include <optional>

class CollectionsComponent;
class CollectionsPanelOwner;

/** The import panel: the drop page, then the choices page once files have
    arrived. It keeps the list of files, proposes a target collection from
    the collections panel and hands the decision to the application
    controller through its callbacks; it imports and writes nothing itself. */
class ImportComponent : public juce::Component,
                        public juce::Button::Listener,
                        public juce::ChangeListener,
                        public SettableHelpInfoClient
{
public:
    ImportComponent (CollectionsPanelOwner* owner, CollectionsComponent* collections, HoltApiClient* apiClient);
    ~ImportComponent() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;

    /** The adding step: a new list of full paths from the drop page. */
    void addFiles (const juce::StringArray& paths);
    /** The unique id of the collection the choices page proposes, if any. */
    std::optional<juce::int64> proposedCollection();
    void refreshPicker();
    void reset();

    std::function<void (CollectionInfo, const juce::StringArray&)> importToExistingCollectionCallback = [] (CollectionInfo, const juce::StringArray&) {};
    std::function<void (const juce::String&, const juce::StringArray&)> importToNewCollectionCallback = [] (const juce::String&, const juce::StringArray&) {};
    std::function<void (const juce::StringArray&)> importToAutoDetectCollectionCallback = [] (const juce::StringArray&) {};
    std::function<void (const juce::File&)> importToWatchedFolderCollectionCallback = [] (const juce::File&) {};
    std::function<void()> importCanceledCallback = [] {};
    std::function<void()> dragExitCallback = [] {};

    CollectionsPanelOwner* owner;
    CollectionsComponent* collectionsComponent;
    ImportFilesComponent filesComponent;
    ImportTargetComponent targetComponent;
    ColouredButton closeButton;
    juce::StringArray files;
    /** Tells the user that the collection picked for an import no longer
        exists (nothing is imported then). */
    MessageDialog collectionGoneDialog;

private:
    /** The collection of an id in the collection cache's tree; invalid when
        it is not there (any more). */
    CollectionInfo liveCollection (const juce::String& collectionId);
    void showCollectionGone (const juce::String& name);

    juce::ChangeBroadcaster* listenedCache = nullptr;
};
