#pragma once

#include "ImportDropDown.h"

#include <ColouredButton.h>
#include <OptionListener.h>
#include <RectangleContainer.h>

#include <functional>

/** The choices page of the import panel: into an existing collection, into
    a new collection, update existing sounds from one CSV file, or watch one
    folder; Import and Cancel. It knows nothing of the files: the panel
    applies the availability rules when a file list arrives. */
class ImportFilesComponent : public juce::Component,
                             public juce::Button::Listener,
                             public OptionListener
{
public:
    explicit ImportFilesComponent (HoltApiClient* apiClient);
    ~ImportFilesComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override {}
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void optionChanged (OptionBroadcaster*, const juce::Identifier&) override {}

    /** Offers the collections of root in the picker, as they are now:
        collections made since the last call appear, deleted ones go. */
    void setExistingCollections (const CollectionInfo& root);
    /** Sets which choices a list of full paths allows; isAlreadyWatched
        tells whether a folder is watched or lies in a watched folder. */
    void applyChoiceRules (const juce::StringArray& files, const std::function<bool (const juce::File&)>& isAlreadyWatched);
    /** Back to "A new collection: " with an empty name. */
    void reset();
    /** The typed name, or "My Sound Effects" when the field is empty. */
    juce::String newCollectionName() const;

    std::function<void (CollectionInfo)> importToExistingCallback = [] (CollectionInfo) {};
    std::function<void (const juce::String&)> importToNewCallback = [] (const juce::String&) {};
    std::function<void()> importToAutoDetectCallback = [] {};
    std::function<void()> importToWatchedCallback = [] {};
    std::function<void()> cancelCallback = [] {};

    juce::Label headerLabel;
    juce::ToggleButton existingCollectionToggle { "An existing collection: " };
    juce::ToggleButton newCollectionToggle { "A new collection: " };
    juce::ToggleButton updateExistingToggle { "Update existing sounds only" };
    juce::ToggleButton watchedFolderToggle { "Watched folder" };
    ImportDropDown collectionDropDown;
    juce::TextEditor newCollectionNameEditor;
    ColouredButton cancelButton { "Cancel" };
    ColouredButton importButton { "Import" };
    RectangleContainer separator;

private:
    /** The picker's own copy of the collection tree (the open states of its
        rows are its own), refreshed by every setExistingCollections. */
    juce::ValueTree offered;
};
