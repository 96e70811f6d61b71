/*
 * Lets the user choose where a list of files goes and reports the choice through callbacks. One
 * radio group holds the four destinations, and its state when Import is clicked decides which
 * callback runs. setExistingCollections() fills the picker from a copied tree, reset() decides
 * from its rows whether the picker is visible, and resized() places the rows by those visibility
 * flags, so visibility has to be settled before the layout runs.
 */
#include "ImportFilesComponent.h"

#include "../CollectionTreeItem.h"

#include <CollectionConstants.h>
#include <Options.h>
#include <Tooltip.h>

ImportFilesComponent::ImportFilesComponent (HoltApiClient* apiClient) : collectionDropDown (apiClient)
{
    headerLabel.setText ("Where would you like to import these files?", juce::dontSendNotification);
    headerLabel.setFont (juce::Font (28.0f));
    headerLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (headerLabel);

    for (auto* toggle : { &existingCollectionToggle, &newCollectionToggle, &updateExistingToggle, &watchedFolderToggle })
    {
        // The four toggles are siblings in one radio group, so turning one on turns the others off
        // and buttonClicked() finds at most one of them set.
        toggle->setRadioGroupId (1);
        toggle->setClickingTogglesState (true);
        addAndMakeVisible (toggle);
    }
    existingCollectionToggle.setVisible (false);
    newCollectionToggle.setToggleState (true, juce::dontSendNotification);
    existingCollectionToggle.setTooltip ("This adds the selected files to a local collection that you have already created. If you have selected an "
                                         "entire folder, it will add the individual files contained in that folder to the existing collection.");
    newCollectionToggle.setTooltip ("This creates a new local collection containing the files you are importing. You can add and delete sounds after "
                                    "creating the new collection.");

    addChildComponent (collectionDropDown);

    newCollectionNameEditor.setMultiLine (false);
    newCollectionNameEditor.setFont (juce::Font (20.0f));
    // The placeholder is the name newCollectionName() falls back to for an empty field, so both
    // texts must change together.
    newCollectionNameEditor.setTextToShowWhenEmpty ("My Sound Effects", juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    newCollectionNameEditor.addMouseListener (this, false);
    newCollectionNameEditor.onReturnKey = [this] { importToNewCallback (newCollectionName()); };
    addAndMakeVisible (newCollectionNameEditor);

    for (auto* button : { &cancelButton, &importButton })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }
    importButton.setToggleState (true, juce::dontSendNotification);

    separator.setBackgroundDefaultColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    separator.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (separator);

    Options::getInstance()->addOptionListener (this);
}

ImportFilesComponent::~ImportFilesComponent()
{
    newCollectionNameEditor.removeMouseListener (this);
    // The options object is not owned by this page and would otherwise keep a pointer to a
    // destroyed listener.
    Options::getInstance()->removeOptionListener (this);
}

juce::String ImportFilesComponent::newCollectionName() const
{
    const auto text = newCollectionNameEditor.getText();
    return text.isEmpty() ? juce::String ("My Sound Effects") : text;
}

void ImportFilesComponent::mouseDown (const juce::MouseEvent& e)
{
    // The editor's clicks arrive here through the mouse listener added in the constructor.
    // Clicking into the name field therefore also picks the new collection choice.
    if (e.eventComponent == &newCollectionNameEditor)
        newCollectionToggle.setToggleState (true, juce::sendNotification);
}

void ImportFilesComponent::reset()
{
    // setText also clears the field's undo history
    newCollectionNameEditor.setText ({}, false);
    newCollectionToggle.setToggleState (true, juce::dontSendNotification);
    auto* root = collectionDropDown.popup.tree.getRootCollectionItem();
    // The existing collection choice is offered only while the popup's tree has a root and at
    // least one row. The choice has already gone back to a new collection above, so hiding this
    // toggle does not leave it switched on.
    const bool rows = root != nullptr && collectionDropDown.popup.tree.getNumRowsInTree() > 0;
    existingCollectionToggle.setVisible (rows);
    collectionDropDown.setVisible (rows);
    collectionDropDown.resized();
}

void ImportFilesComponent::visibilityChanged()
{
    reset();
}

void ImportFilesComponent::setExistingCollections (const CollectionInfo& root)
{
    namespace C = CollectionInfoConstants;
    auto system = root.getChildCollectionById (C::sectionIdSystem);
    auto mine = root.getChildCollectionById (C::sectionIdCollections);
    bool writable = false;
    // Access values of 2 and up count as writable, and a missing value reads as 0. With an empty
    // system section, children with access 0 and 1 are not enough to refresh the picker, while a
    // single child with access 2 is.
    for (const auto& child : mine.getTree())
        writable = writable || (int) child.getProperty (juce::Identifier (CollectionInfoFields::access), 0) >= 2;
    if (system.childIds().isEmpty() && ! writable)
        return;
    // The copy keeps its identity for the same user, so the picker's rows
    // follow its new content (the selection is found again by unique id).
    const auto userId = root.getTree().getProperty (juce::Identifier (CollectionInfoFields::userId)).toString();
    if (offered.isValid() && offered.getProperty (juce::Identifier (CollectionInfoFields::userId)).toString() == userId)
        offered.copyPropertiesAndChildrenFrom (root.getTree(), nullptr);
    else
        offered = root.getTree().createCopy();
    collectionDropDown.popup.tree.setRootTree (CollectionInfo (offered));
    // reset() takes the picker's visibility from the new rows, so it has to come after
    // setRootTree() and before resized(), which reserves space by that visibility.
    reset();
    resized();
}

void ImportFilesComponent::applyChoiceRules (const juce::StringArray& files, const std::function<bool (const juce::File&)>& isAlreadyWatched)
{
    // This changes visibility without a layout, so resized() has to run afterwards for the row to
    // get its place.
    updateExistingToggle.setVisible (files.size() == 1 && juce::File (files[0]).getFileExtension() == ".csv");

    bool folderAllowed = false;
    if (files.size() == 1 && files[0].isNotEmpty() && juce::File::isAbsolutePath (files[0]))
    {
        const juce::File folder (files[0]);
        // Allowed for exactly one absolute path to an existing directory; two folders dropped
        // together leave the choice disabled. An empty isAlreadyWatched function counts as not
        // watched.
        folderAllowed = folder.isDirectory() && ! (isAlreadyWatched && isAlreadyWatched (folder));
    }
    watchedFolderToggle.setEnabled (folderAllowed);
    watchedFolderToggle.setTooltip (Tooltip::getTooltipText (folderAllowed ? 25 : 26));
}

void ImportFilesComponent::resized()
{
    const bool picker = collectionDropDown.isVisible() && existingCollectionToggle.isVisible();
    int d = picker ? 401 : 335;
    if (updateExistingToggle.isVisible())
        d += 66;
    if (watchedFolderToggle.isVisible())
        d += 66;
    const int x = (int) std::floor ((getWidth() - 455) / 2.0), y = (int) std::floor ((getHeight() - d) / 2.0);

    // The title's 28-pixel font is wider and taller than the 455 × 22 column
    // below it (its text alone takes about 446 pixels of the 445 the label's
    // border leaves): it gets the page's width and the font's height, centred
    // on the same line, so it is neither cut short with an ellipsis nor
    // clipped at its descenders.
    headerLabel.setBounds (0, y - 6, getWidth(), 34);
    newCollectionToggle.setBounds (x + 2, y + 54, 204, 24);
    newCollectionNameEditor.setBounds (x + 206, y + 50, 247, 32);
    int c = y + 82, r = d - 82;
    if (picker)
    {
        existingCollectionToggle.setBounds (x + 2, y + 120, 204, 24);
        collectionDropDown.setBounds (x + 206, y + 116, 247, 32);
        c = y + 148;
        r = d - 148;
    }
    // c is the lower edge of the last placed row and r the part of d below it. With the picker and
    // the watched folder row, d is 467; the picker leaves c at y + 148 and r at 319, and this loop
    // moves them to y + 214 and 253. The separator then sits at y + 242 and the buttons, 40 high,
    // at y + 277.
    for (auto* toggle : { &updateExistingToggle, &watchedFolderToggle })
        if (toggle->isVisible())
        {
            toggle->setBounds (x + 2, c + 38, 234, 24);
            c += 66;
            r -= 66;
        }
    separator.setBounds (x + 2, c + 28, 451, 1);
    r -= 29;
    const int g = juce::jmin (r, 34);
    const int b = juce::jmin (r - g, 40);
    const int t = c + g + 29;
    importButton.setBounds (x + 231, t, 124, b);
    cancelButton.setBounds (x + 100, t, 124, b);
}

void ImportFilesComponent::buttonClicked (juce::Button* button)
{
    if (button == &cancelButton)
    {
        cancelCallback();
        return;
    }
    if (button != &importButton)
        return;
    // Without a valid pick the callback receives a new default record, so its receiver has to
    // check what it got.
    if (existingCollectionToggle.getToggleState())
        importToExistingCallback (collectionDropDown.getSelectedCollectionInfo());
    else if (newCollectionToggle.getToggleState())
        importToNewCallback (newCollectionName());
    else if (updateExistingToggle.getToggleState())
        importToAutoDetectCallback();
    else if (watchedFolderToggle.getToggleState())
        importToWatchedCallback();
}
