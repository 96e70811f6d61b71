/*
 * Shows the artwork, licence panel and metadata rows of the selected sounds, and lets the user
 * edit a field in all of them at once. showSounds and clearSound replace the sounds list and
 * hasSounds, from which the artwork, the licence panel and the layout are then refreshed. A double
 * click on a row opens one shared editor over it; the return key stores its text in the sounds,
 * tells the listeners and rebuilds the rows. Artwork may arrive later through a callback, so
 * requests are numbered and late replies dropped. Pictures chosen by menu or dropped on the panel
 * go to the controller.
 */
#include "MetaDataComponent.h"

#include "ColourIds.h"
#include "DatabaseFieldNames.h"
#include "HelpInfoText.h"
#include "LookAndFeelCache.h"
#include "MarlDatabase.h"
#include "MarlLogger.h"
#include "MarlUtility.h"
#include "ResultsController.h"

namespace
{
// Must not be 0, which the menu returns when it is dismissed without a choice.
constexpr int setImageItem = 1;
}

const juce::String MetaDataComponent::makerWebsite { "https://www.holtmark.com" };

namespace
{
// Ids of metadata fields: storeField compares the first with the edited row's id and passes both
// to the database, so they must match the ids in MarlMetadata's rows.
constexpr int channelNamesField = 27;
constexpr int iXMLField = 68;
constexpr int titleAndGap = 16;
} // namespace

MetaDataComponent::MetaDataComponent (MarlDatabase* db, ResultsController* c, LookAndFeelCache* cache)
    : noImageIcon ("icons/NoMetadataImage.svg", -1),
      database (db),
      controller (c),
      fields (MarlMetadata::getFields()),
      lookAndFeelCache (cache),
      viewport (0x2000052, 4)
{
    helpId = HelpInfoText::FileInfoPanel::FileInfoMainId;
    title = HelpInfoText::FileInfoPanel::FileInfoMainTitle;
    description = HelpInfoText::FileInfoPanel::FileInfoMainDescription;
    artwork.helpId = HelpInfoText::FileInfoPanel::FileArtworkId;
    artwork.title = HelpInfoText::FileInfoPanel::FileArtworkTitle;
    artwork.description = HelpInfoText::FileInfoPanel::FileArtworkDescription;
    // Clicks on the artwork reach mouseUp here too, so the picture has the same context menu.
    artwork.addMouseListener (this, true);

    noFileLabel.label.setText ("No file loaded.", juce::dontSendNotification);
    noFileLabel.label.setColour (juce::Label::textColourId, findColour (::ColourIds::textB));

    editor.setMultiLine (true, true);
    editor.addListener (this);

    dropHighlight.setBackgroundDefaultColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    // The highlight covers the whole panel, so it has to let clicks through to what lies below.
    dropHighlight.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (noFileLabel);
    addChildComponent (viewport);
    addChildComponent (dropHighlight);

    auto& content = viewport.content;
    content.addChildComponent (artwork);
    content.addChildComponent (noImageIcon);
    content.addChildComponent (editor);

    // Sets the empty state once the children exist, since it shows, hides and lays them out.
    clearSound();
}

MetaDataComponent::~MetaDataComponent()
{
    // Nobody is left to show a reply. One that still comes finds the weak reference in updateImage
    // empty.
    if (controller != nullptr)
        controller->withdrawArtworkRequest();
    editor.removeListener (this);
    artwork.removeMouseListener (this);
}

// Takes ownership of the panel; null just removes the present one. The current sound is passed on
// at once, so a panel set after the sounds still shows the right one, and the layout is redone
// because the panel's height counts in the content.
void MetaDataComponent::setLicencePanel (std::unique_ptr<MetadataLicencePanel> panel)
{
    if (licensePanel != nullptr)
        viewport.content.removeChildComponent (licensePanel.get());
    licensePanel = std::move (panel);
    if (licensePanel != nullptr)
    {
        viewport.content.addAndMakeVisible (*licensePanel);
        licensePanel->updateUI();
        setLicenceSound();
    }
    resized();
}

void MetaDataComponent::setLicenceSound()
{
    // The licence panel deals with a single sound, so none or several give it null. The pointer
    // leads into the sounds list, so this must be called again whenever that list is replaced.
    if (licensePanel != nullptr)
        licensePanel->setSound (sounds.size() == 1 ? &sounds.front() : nullptr);
}

//==============================================================================
void MetaDataComponent::clearSound()
{
    sounds.clear();
    // Has to be false before updateImage runs, which then hides both the artwork and its
    // placeholder icon.
    hasSounds = false;
    noFileLabel.setVisible (true);
    viewport.setVisible (false);
    entries.clear();
    repaint();
    if (controller != nullptr)
        controller->withdrawArtworkRequest();
    updateImage();
    setLicenceSound();
    resized();
}

void MetaDataComponent::showSounds (std::vector<MarlSound> records)
{
    sounds = std::move (records);
    hasSounds = ! sounds.empty();
    noFileLabel.setVisible (false);
    viewport.setVisible (true);
    repaint();
    updateImage();
    setLicenceSound();
    resized();

    // New rows can change the content's height. Putting the scroll position back keeps the user at
    // the same place when stepping from file to file.
    const auto position = viewport.viewport.getViewPosition();
    updateEntries();
    viewport.viewport.setViewPosition (position);
}

//==============================================================================
bool MetaDataComponent::keyHasMultipleValues (const juce::Identifier& key) const
{
    if (sounds.size() < 2)
        return false;

    // Comparing with the first sound is enough: if any two differ, at least one of them differs
    // from the first. Values are compared as text.
    const auto first = sounds.front().getProperty (key).toString();
    for (size_t i = 1; i < sounds.size(); ++i)
        if (sounds[i].getProperty (key).toString() != first)
            return true;
    return false;
}

juce::String MetaDataComponent::getValueForKey (const juce::Identifier& key) const
{
    // Tested first, so the formatting below only sees a value that the sounds share. Three sounds
    // with different values give "Multiple 3 Files".
    if (keyHasMultipleValues (key))
        return juce::String::formatted ("Multiple %ld Files", (long) sounds.size());

    if (sounds.empty())
        return {};

    const auto& first = sounds.front();
    if (key == metadata::url && first.getProperty (metadata::publisher).toString() == "Holtmark")
        return makerWebsite;

    const auto value = first.getProperty (key);
    juce::String text;
    // A list becomes one line, for example L and R become "L,R".
    if (auto* array = value.getArray())
    {
        juce::StringArray parts;
        for (const auto& element : *array)
            parts.add (element.toString());
        text = parts.joinIntoString (",");
    }
    else
    {
        text = value.toString();
    }

    if (key == metadata::durationSeconds)
        return MarlUtility::secondsToHMS (text.getDoubleValue());

    if (key == metadata::timeAdded || key == metadata::timeModified)
    {
        // A missing time reads as 0 and is shown as nothing instead of as a date in 1970. Other
        // values are milliseconds, shown as a date without the time of day.
        const auto millis = text.getLargeIntValue();
        return millis == 0 ? juce::String() : juce::Time (millis).toString (true, false);
    }

    return text;
}

void MetaDataComponent::updateEntries()
{
    // Hidden rows appear only when the controller asks for all fields, and then at half opacity.
    // Without a controller the normal set is used.
    const bool showAll = controller != nullptr && controller->isShowingAllFields();
    const auto rows = showAll ? MarlMetadata::getAllFields() : fields;
    entries.clear();

    for (const auto& row : rows)
    {
        if (! showAll && row.hidden)
            continue;

        auto* entry = new MetadataEntry();
        if (lookAndFeelCache != nullptr)
            entry->setLookAndFeel (lookAndFeelCache->findLookAndFeel (LookAndFeelCache::metaData));
        entry->entryWasSingleClicked = [this] (MetadataEntry*) { hideEditor(); };
        entry->entryWasDoubleClicked = [this] (MetadataEntry* e) { startEdit (e); };
        // The text is fixed when the row is made, so a change to the records shows only after
        // another call of this method.
        entry->value = getValueForKey (row.identifier);
        entry->fieldId = row.id;
        entry->title = row.name;
        entry->isFileMetadata = row.rawChunk;
        entry->isEditable = row.editable;
        entry->isFilePath = row.identifier == metadata::filePath;
        entry->setDescription (entry->title + ". " + entry->value);
        entry->setAlpha (row.hidden ? 0.5f : 1.0f);
        viewport.content.addAndMakeVisible (entry);
        entries.add (entry);
    }

    resized();
}

//==============================================================================
void MetaDataComponent::updateImage()
{
    // Raised on every call, even when nothing is requested, so replies to earlier requests no
    // longer match. The weak reference covers a reply that comes after the panel is gone.
    const int request = ++artworkRequest;
    juce::WeakReference<MetaDataComponent> self (this);
    auto callback = [self, request] (juce::Image image, bool succeeded) {
        if (auto* panel = self.get())
            panel->artworkArrived (request, image, succeeded);
    };

    if (hasSounds && sounds.size() == 1 && sounds.front().isCloudSound())
    {
        const auto url = sounds.front().getProperty (metadata::artworkUrl).toString();
        if (url.isNotEmpty() && controller != nullptr)
        {
            // Only the newest request may show its artwork.
            controller->withdrawArtworkRequest();
            controller->requestArtwork (url, callback);
        }
        else
        {
            // Without an address or a controller there is nothing to wait for; the empty image
            // brings up the placeholder icon at once.
            callback ({}, true);
        }
        return;
    }

    if (hasSounds && sounds.size() == 1 && artworkPath.isNotEmpty())
    {
        // A path that is not absolute becomes an empty File, which does not exist, so it ends as
        // an empty image.
        const juce::File file (juce::File::isAbsolutePath (artworkPath) ? juce::File (artworkPath) : juce::File());
        artworkImage = file.existsAsFile() ? juce::ImageFileFormat::loadFrom (file) : juce::Image();
        callback (artworkImage, true);
        return;
    }

    // Reached with no sound, with several, or with one local sound that has no artwork path.
    artworkImage = {};
    callback ({}, true);
}

void MetaDataComponent::artworkArrived (int request, juce::Image image, bool succeeded)
{
    // If request 5 has been made, a reply to request 4 is dropped here. A failed reply changes
    // nothing either.
    if (request != artworkRequest || ! succeeded)
        return;

    if (image.isValid() && image != artwork.image)
    {
        artwork.image = image;
        artwork.repaint();
    }

    // With sounds, either the picture or the placeholder icon shows; without sounds, the "No file
    // loaded." label shows instead. An old image may stay in artwork while it is hidden.
    artwork.setVisible (image.isValid() && hasSounds);
    noImageIcon.setVisible (! image.isValid() && hasSounds);
    noFileLabel.setVisible (! hasSounds);

    const auto position = viewport.viewport.getViewPosition();
    resized();
    viewport.viewport.setViewPosition (position);
}

//==============================================================================
void MetaDataComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    if (noFileLabel.isVisible())
    {
        // The margin is 30 percent of the width on all four sides: a width of 300 gives 90 and
        // leaves the label 120. In a low panel the height stops at 0.
        const int m = (int) (0.3 * w);
        noFileLabel.setBounds (m, m, juce::jmax (0, w - 2 * m), juce::jmax (0, h - 2 * m));
    }

    if (dropHighlight.isVisible())
        dropHighlight.setBounds (getLocalBounds());

    if (! viewport.isVisible())
        return;

    const auto position = viewport.viewport.getViewPosition();
    const int licence = licensePanel != nullptr && licensePanel->isVisible() ? licensePanel->getNeededHeight() : 0;
    // The content is 10 narrower than the panel and has margins of 18 left and right, together 46.
    // A panel 346 wide has artwork 300 by 300.
    const int side = w - 46;

    // Must add up the same parts that are taken from the area below, or the last rows are cut
    // short. For a width of 346, no licence panel and two rows of 40 it is 4 + 300 + 18 + 18 for
    // the fixed parts and 40 + 16 + 40 for the rows, 436 in all.
    int contentHeight = 4 + side + 18 + (licence > 0 ? licence + 16 : 0) + 18;
    for (int i = 0; i < entries.size(); ++i)
        contentHeight += entries[i]->getNeededHeight (side) + (i > 0 ? 16 : 0);

    viewport.setBounds (getLocalBounds());
    viewport.content.setSize (w - 10, contentHeight);

    auto area = juce::Rectangle<int> (0, 0, w - 10, contentHeight).withTrimmedTop (4).withTrimmedLeft (18).withTrimmedRight (18).withTrimmedBottom (18);
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    const int s = juce::jmin (side, area.getHeight());
    const juce::Rectangle<int> art (18, area.getY(), juce::jmax (0, side), s);
    artwork.setBounds (art);
    noImageIcon.setBounds (art);
    // The path is in the artwork's own coordinates, so it starts at 0, 0 and not at the artwork's
    // position.
    juce::Path clip;
    clip.addRoundedRectangle (0.0f, 0.0f, (float) juce::jmax (0, side), (float) s, 6.0f);
    artwork.setClipPath (clip);
    take (s);
    take (18);

    if (licensePanel != nullptr && licensePanel->isVisible())
    {
        // A panel that shows nothing takes no gap either: the content height
        // above counts none for it.
        licensePanel->setBounds (take (licence).withX (18).withWidth (juce::jmax (0, side)));
        if (licence > 0)
            take (16);
    }

    for (int i = 0; i < entries.size(); ++i)
    {
        if (i > 0)
            take (16);
        entries[i]->setBounds (take (entries[i]->getNeededHeight (side)).withX (18).withWidth (juce::jmax (0, side)));
    }

    // Resizing the content may have moved the view, so the position read before is set again.
    viewport.viewport.setViewPosition (position);
}

//==============================================================================
bool MetaDataComponent::editAllowed()
{
    if (! hasSounds || database == nullptr)
        return false;

    std::vector<MarlSound*> pointers;
    for (auto& sound : sounds)
    {
        // One cloud sound blocks the edit for the whole selection, since an edit is applied to
        // every selected sound.
        if (sound.isCloudSound())
            return false;
        pointers.push_back (&sound);
    }

    // The database has the last word, given the sounds and the collections being searched; without
    // a controller that list is empty.
    const auto collections = controller != nullptr ? controller->getSearchedCollections() : juce::Array<CollectionInfo>();
    return database->canEditMetadata (pointers, collections);
}

void MetaDataComponent::startEdit (MetadataEntry* entry)
{
    if (entry == nullptr || ! editAllowed())
        return;

    // The id is kept and not the entry, because updateEntries replaces the entries.
    editingFieldId = entry->fieldId;
    editor.toFront (true);
    editor.setText (entry->value, true);
    auto bounds = entry->getBounds();
    // Leaves the row's title uncovered: in a row 40 high the editor gets the lower 24. Row and
    // editor are both children of the content, so the bounds need no conversion.
    bounds.removeFromTop (juce::jmin (titleAndGap, bounds.getHeight()));
    editor.setBounds (bounds);
    editor.setVisible (true);
    // Comes after the editor is made visible, as a hidden component cannot take the keyboard
    // focus.
    focusClaim.claim (editor);
}

void MetaDataComponent::hideEditor()
{
    // Stores nothing; the typed text is lost, because startEdit fills the editor afresh.
    editor.setVisible (false);
}

// Writes one field of one sound and returns whether the database took it. The database must not be
// null, which the caller checks.
bool MetaDataComponent::storeField (MarlSound& record, int fieldId, const juce::String& text)
{
    // The store sets the record before it knows whether the document took
    // the edit; what it refuses is taken back here, so no panel shows it.
    const auto before = record.getMetadataTree().createCopy();
    bool stored = false;

    if (fieldId == channelNamesField)
    {
        // The channel names are also part of the iXML text, so two fields are stored. The record
        // has to be refreshed before its iXML dump is read, or the old text would be written. If
        // the first write fails, the second is not tried.
        record.setProperty (metadata::channelOrder, text);
        record.setProperty (metadata::dirty, 1);
        record.refreshBextAndXML();
        stored = database->updateMetadataField (record, iXMLField, record.getProperty (metadata::iXMLDump).toString(), false)
                 && database->updateMetadataField (record, channelNamesField, text, false);
    }
    else
    {
        record.setProperty (juce::Identifier (MarlMetadata::identifierFromEnum (fieldId)), text);
        stored = database->updateMetadataField (record, fieldId, text, false);
    }

    if (! stored)
    {
        auto tree = record.getMetadataTree();
        // This undoes all property changes made above, the dirty mark included. It needs the deep
        // copy taken at the start, since a plain copy of a ValueTree shares its data and would
        // have changed along with the record.
        tree.copyPropertiesFrom (before, nullptr);
        MarlLogger::getInstance().logError ("MetaDataComponent::textEditorReturnKeyPressed:",
                                            "The edit of " + MarlMetadata::identifierFromEnum (fieldId) + " was not stored for "
                                                + record.getProperty (metadata::uuid).toString() + "; the old value is shown again");
    }
    return stored;
}

void MetaDataComponent::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // A return key that arrives after the editor was hidden must not store anything.
    if (! hasSounds || database == nullptr || ! editor.isVisible())
        return;

    const auto text = editor.getText();
    // A sound whose edit is refused does not stop the others from being stored.
    for (auto& sound : sounds)
        storeField (sound, editingFieldId, text);

    // The listeners have run by the time this returns. The rows are rebuilt after that from the
    // records, so a refused edit shows its old value again.
    editBroadcaster.sendSynchronousChangeMessage();
    hideEditor();
    updateEntries();
}

//==============================================================================
void MetaDataComponent::mouseUp (const juce::MouseEvent& e)
{
    // Any click that is not for the context menu closes the editor without storing.
    if (! e.mods.isPopupMenu())
    {
        hideEditor();
        return;
    }

    auto menu = buildContextMenu();
    if (menu.getNumItems() == 0)
        return;

    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safe = juce::Component::SafePointer<MetaDataComponent> (this)] (int result) {
                            // The menu returns at once and answers later, when the panel may
                            // already have been deleted.
                            if (safe != nullptr)
                                safe->contextMenuItemChosen (result);
                        });
}

juce::PopupMenu MetaDataComponent::buildContextMenu() const
{
    juce::PopupMenu menu;
    // An empty menu is never shown, so there is none without sounds or when any selected sound is
    // a cloud sound.
    if (! hasSounds)
        return menu;
    for (const auto& sound : sounds)
        if (sound.isCloudSound())
            return menu;

    menu.addItem (setImageItem, "Set Image...");
    return menu;
}

// The sounds are tested again because the selection may have been cleared while the menu was open.
// A dismissed menu gives 0 and does nothing.
void MetaDataComponent::contextMenuItemChosen (int result)
{
    // No file given: the controller asks for the picture, then adds it to the
    // selected files as a dropped one is.
    if (result == setImageItem && hasSounds && controller != nullptr)
        controller->performAddImage (juce::File());
}

void MetaDataComponent::filesDropped (const juce::StringArray& files, int, int)
{
    dropHighlight.setVisible (false);
    repaint();
    // Only the first of several dropped files is used, and a path that is not absolute is ignored.
    if (! files.isEmpty() && controller != nullptr && juce::File::isAbsolutePath (files[0]))
        controller->performAddImage (juce::File (files[0]));
}

void MetaDataComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHighlight.setVisible (true);
    // Needed here because resized places the highlight only while it is visible, so its bounds may
    // be out of date.
    dropHighlight.setBounds (getLocalBounds());
    repaint();
}

void MetaDataComponent::fileDragExit (const juce::StringArray&)
{
    dropHighlight.setVisible (false);
    repaint();
}
