#pragma once

#include "ClippedImageComponent.h"
#include "FontResizeLabel.h"
#include "Icon.h"
#include "KeyboardFocusClaim.h"
#include "MetadataEntry.h"
#include "MetadataLicencePanel.h"
#include "RectangleContainer.h"
#include "SettableHelpInfoClient.h"
#include "TextEditorWithShortcuts.h"
#include "ViewportWithFade.h"
#include "metadata/MarlMetadata.h"
#include "sound/MarlSound.h"

#include <memory>
#include <vector>

class LookAndFeelCache;
class MarlDatabase;
class ResultsController;

/** The "File Info" panel: the artwork, the store's licence panel and one
    entry per field of the selected sounds; shared values show once, values
    that differ show "Multiple n Files". A double click on an editable value
    opens an editor whose Return stores the text through the library store
    into every selected sound; an edit the store refuses is taken back, so
    the panel never shows a value that is not stored. Dropping a file embeds
    it as artwork.

    The records it shows share their trees with the search results (they are
    not copies), so edits reach the table's rows too. Message thread only. */
class MetaDataComponent : public juce::Component,
                          public juce::TextEditor::Listener,
                          public juce::FileDragAndDropTarget,
                          public SettableHelpInfoClient
{
public:
    MetaDataComponent (MarlDatabase* database, ResultsController* controller, LookAndFeelCache* lookAndFeelCache);
    ~MetaDataComponent() override;

    /** Shows these records (sharing their trees with the results): the
        controller's selection protocol, keeping the view position. */
    void showSounds (std::vector<MarlSound> records);
    void clearSound();
    void updateImage();
    void updateEntries();
    /** Installs the store's licence panel. */
    void setLicencePanel (std::unique_ptr<MetadataLicencePanel> panel);

    /** "Multiple n Files", or the shared value formatted for its field. */
    juce::String getValueForKey (const juce::Identifier& key) const;
    bool keyHasMultipleValues (const juce::Identifier& key) const;
    /** Opens the inline editor over the entry (a double click on its value). */
    void startEdit (MetadataEntry* entry);
    void hideEditor();

    /** The right-click menu of the panel and the artwork: "Set Image..."
        while no cloud sound is selected, else empty (and not shown). */
    juce::PopupMenu buildContextMenu() const;
    /** Acts on the menu's result: "Set Image..." asks the controller to add
        a picture to the selected files, the picture still to be chosen. */
    void contextMenuItemChosen (int result);

    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;
    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override { hideEditor(); }
    void textEditorFocusLost (juce::TextEditor&) override { hideEditor(); }
    bool isInterestedInFileDrag (const juce::StringArray&) override { return hasSounds; }
    void filesDropped (const juce::StringArray& files, int, int) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragMove (const juce::StringArray&, int, int) override {}
    void fileDragExit (const juce::StringArray&) override;

    juce::ChangeBroadcaster editBroadcaster;
    juce::String artworkPath;
    juce::Image artworkImage;
    Icon noImageIcon;
    ClippedImageComponent artwork;
    MarlDatabase* database;
    FontResizeLabel noFileLabel;
    ResultsController* controller;
    std::unique_ptr<MetadataLicencePanel> licensePanel;
    bool hasSounds = false;
    std::vector<MarlSound> sounds;
    juce::Array<MarlMetadata::Entry> fields;
    LookAndFeelCache* lookAndFeelCache;
    StyledTextEditor editor { true };
    /** Hands the inline editor the keys when it opens. */
    KeyboardFocusClaim focusClaim;
    int editingFieldId = 0;
    ViewportWithFade viewport;
    juce::OwnedArray<MetadataEntry> entries;
    RectangleContainer dropHighlight;

    /** The address shown in the URL field of the maker's own sounds. */
    static const juce::String makerWebsite;

private:
    void artworkArrived (int request, juce::Image image, bool succeeded);
    void setLicenceSound();
    bool editAllowed();
    /** Stores one field into one record; false (record restored) when the
        store refused it. */
    bool storeField (MarlSound& record, int fieldId, const juce::String& text);

    /** Counts artwork requests; a result of an older one is dropped. */
    int artworkRequest = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MetaDataComponent)
};
