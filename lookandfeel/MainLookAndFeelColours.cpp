/*
 * Fills the look's colour table in two passes, one of fixed values and one of colours derived from
 * entries already in the table. The fixed pass must run first, since the derived one copies from
 * it and replaces at least one of its entries. Ids such as backgroundA, textA and selectedItem are
 * read but not written here, so they need their values before the derived pass. Derived entries
 * are copies, not links: after a source colour changes, the derived pass has to run again for the
 * change to reach them. The drawing methods of the look then read the finished table by id.
 */
#include "MainLookAndFeel.h"

#include "ColourIds.h"

namespace
{
using namespace ColourIds;
using juce::Colour;

// Replaces the alpha and does not multiply it: 0x14 gives 0x14ffffff, white at about 8 percent.
// The juce::uint8 type selects the 0 to 255 overload of withAlpha; the float one expects 0 to 1.
Colour whiteWithAlpha (juce::uint8 alpha) { return Colour (0xffffffffu).withAlpha (alpha); }

/** The colour-tag palette; tag 0 means no colour. */
constexpr juce::uint32 colourTagDefaults[numColourTags] = {
    0x10000001, 0xfff44336, 0xffe91e63, 0xff9c27b0, 0xff673ab7, 0xff3f51b5,
    0xff2196f3, 0xff03a9f4, 0xff00bcd4, 0xff009688, 0xff4caf50, 0xff8bc34a,
    0xffc0ca33, 0xfffdd835, 0xffffc107, 0xffff9800, 0xffff5722, 0xff555555
};
} // namespace

// Writes the colours that do not depend on the theme's base entries. A colour that should follow
// one of those belongs in setDependentColours instead.
void MainLookAndFeel::setDefaultColours()
{
    setColour (loadingScreenA, Colour (0xff0e1b22));
    setColour (loadingScreenB, Colour (0xff1c2930));
    setColour (loadingScreenC, Colour (0xff8e9aa2));
    setColour (errorText, Colour (0xfffb615d));
    // Alpha 0 makes this invisible. setDependentColours reuses it as the transparent source for
    // the tag outline and two tree view colours, so giving it an alpha would make those appear
    // too.
    setColour (clearButtonBackground, Colour (0x00ffffff));
    setColour (buttonHoverBackground, whiteWithAlpha (0x14));
    setColour (juce::Label::textColourId, whiteWithAlpha (0xeb));
    // Reads back the label colour set on the line above, so the two must stay in this order. Both
    // end up as 0xebffffff.
    setColour (multilineLabelText, findColour (juce::Label::textColourId));
    setColour (juce::ListBox::backgroundColourId, Colour (0x00000000));
    setColour (juce::ListBox::outlineColourId, Colour (0x00000000));
    setColour (loadingBarBackground, Colour (0x33000000));
    setColour (juce::ScrollBar::thumbColourId, Colour (0x4c8ca8b4));
    setColour (juce::Slider::textBoxBackgroundColourId, Colour (0x00000000));
    setColour (juce::Slider::textBoxOutlineColourId, Colour (0x00000000));
    setColour (juce::Slider::backgroundColourId, Colour (0x00000000));
    setColour (spinnerInner, Colour (0xff99a5b4));
    setColour (spinnerOuter, Colour (0xffffffff));
    setColour (juce::TableHeaderComponent::highlightColourId, Colour (0xff1896e2));
    setColour (juce::TableHeaderComponent::backgroundColourId, Colour (0x00000000));
    // This value lasts until setDependentColours runs, which overwrites the same id with
    // selectedText.
    setColour (juce::TextEditor::highlightedTextColourId, Colour (0x66ffffff));
    setColour (juce::TextEditor::outlineColourId, Colour (0x00000000));
    setColour (juce::TextEditor::focusedOutlineColourId, Colour (0x00000000));
    setColour (thumbnailWaveformMuted, Colour (0xff636363));
    setColour (accountNotificationAlert, Colour (0xfffc625d));
    setColour (importArrow, whiteWithAlpha (0x1a));
    setColour (importArrowStrong, whiteWithAlpha (0x33));
    setColour (exportTargetPremiere, Colour (0xff00005b));
    setColour (exportTargetProTools, Colour (0xff6e37df));
    setColour (exportTargetReaper, Colour (0xffad6b56));
    setColour (exportTargetFolder, Colour (0xff3a7ea5));
    setColour (exportTargetDragAndDrop, Colour (0xff3aa59f));
    setColour (exportTargetMediaComposer, Colour (0xff7826e7));
    setColour (popupOutline, whiteWithAlpha (0x33));
    setColour (secondaryButtonBackground, whiteWithAlpha (0x1a));
    setColour (modalOverlay, Colour (0x66000000));
    setColour (collectionCountIcon, whiteWithAlpha (0x59));
    setColour (importTreeItemHover, whiteWithAlpha (0x12));
    setColour (customizerButtonHover, whiteWithAlpha (0x08));
    setColour (customizerOutline, Colour (0xff222d34));
    setColour (customizerIconHover, whiteWithAlpha (0x14));
    setColour (customizerIcon, Colour (0xff676f74));
    setColour (checkboxOn, Colour (0xffeaebec));
    setColour (checkboxOff, Colour (0xff7a8083));
    // Black at 20 percent, so a combo box darkens whatever it is drawn on instead of hiding it.
    setColour (juce::ComboBox::backgroundColourId, Colour (0x33000000));
    setColour (dragOverlay, Colour (0xff50e59b));
    // The run of shades skips shade3, which setDependentColours copies from backgroundA. The same
    // goes for accent5, which it takes from selectedText.
    setColour (shade1, Colour (0xff162229));
    setColour (shade2, Colour (0xff222d34));
    setColour (shade4, Colour (0xff3c454a));
    setColour (shade5, Colour (0xff686f74));
    setColour (shade6, Colour (0xff8a9194));
    setColour (shade7, Colour (0xffdcdedf));
    setColour (shade8, Colour (0xfff3f4f4));
    setColour (accent2, Colour (0xff275c4b));
    setColour (accent6, Colour (0xff6ae9aa));
    setColour (amber, Colour (0xffde9c1b));
    setColour (actionButton, Colour (0xff50e59b));
    setColour (actionButtonIcon, Colour (0xff464e53));
    setColour (actionButtonHover, Colour (0xff09b66a));
    setColour (actionButtonIconHover, Colour (0xff535b60));
    // Of the tooltip's three colours just the background is fixed; its text and outline follow the
    // theme in setDependentColours.
    setColour (juce::TooltipWindow::backgroundColourId, Colour (0xff454e54));
    setColour (colourPickerNoColourIcon, whiteWithAlpha (0x33));
    // The tag ids must be numColourTags consecutive values from colourTag0 on, as each is found by
    // adding the tag's index: tag 2 sets colourTag0 + 2 to 0xffe91e63. The palette must grow along
    // with numColourTags, because an array with too few initialisers is filled up with zeros,
    // which are fully transparent colours.
    for (int tag = 0; tag < numColourTags; ++tag)
        setColour (colourTag0 + tag, Colour (colourTagDefaults[tag]));
    setColour (callToActionPrimaryBackground, Colour (0xff50e59b));
    setColour (callToActionPrimaryContent, Colour (0xff162229));
    setColour (callToActionSecondaryBackground, whiteWithAlpha (0x1a));
    // White at about 75 percent, so this text takes on some of the button behind it.
    setColour (callToActionSecondaryContent, Colour (0xbfffffff));
    setColour (callToActionTertiaryBackground, whiteWithAlpha (0x1a));
    setColour (callToActionTertiaryContent, Colour (0xffa2a7a9));
    setColour (dropDownItemIcon, Colour (0xff676f74));
    setColour (dropDownItemText, Colour (0xffdcdedf));
    setColour (dropDownItemBackground, Colour (0x00ffffff));
    setColour (dropDownItemHover, whiteWithAlpha (0x08));
    setColour (flatButtonPrimaryText, Colour (0xff50e59b));
    setColour (flatButtonBackground, Colour (0x00ffffff));
    setColour (webViewErrorIcon, Colour (0xffcbcbcb));
    setColour (webViewErrorText, Colour (0xff141414));
}

// Derives colours row by row from the table. Moving a row above the one that writes its source
// would copy the old value of that source without any error.
void MainLookAndFeel::setDependentColours()
{
    // Each row reads the table as it stands, so later rows may use earlier ones.
    const auto from = [this] (int id) { return colourOrBlack (id); };
    const auto copy = [this, &from] (int target, int source) { setColour (target, from (source)); };
    // The alpha given here replaces the source's own, so a translucent source does not make the
    // result fainter still.
    const auto copyWithAlpha = [this, &from] (int target, int source, juce::uint8 alpha) {
        setColour (target, from (source).withAlpha (alpha));
    };

    copy (resultsCellText, shade7);
    copy (resultsCellTextSelected, shade7);
    copy (resultsCellTextDim, shade6);
    copy (searchTermText, shade8);
    copy (searchTermBackground, accent2);
    copy (resultsCellTextMissing, browserMissingFileText);
    copy (colourTagOutlineSelected, resultsTextHighlight);
    // A fixed value amid the copies: white at about 70 percent, whatever the theme.
    setColour (colourTagOutlineHover, Colour (0xb2ffffff));
    copy (colourTagOutline, clearButtonBackground);
    copy (juce::TooltipWindow::textColourId, textA);
    copy (juce::TooltipWindow::outlineColourId, selectedText);
    // Has to come before separatorBackground, which copies overlayBackground further down.
    copy (overlayBackground, backgroundC);
    // Has to come before the slider's track colour, which copies shade3. The off-hover button fill
    // and the vertical slider's groove read shade3 as well, so they follow backgroundA.
    copy (shade3, backgroundA);
    // Source of the slider's thumb colour below, so it must be written first.
    copy (accent5, selectedText);
    copy (juce::ComboBox::textColourId, textB);
    copy (juce::ComboBox::outlineColourId, selectedItem);
    copy (juce::ComboBox::buttonColourId, backgroundC);
    // Reads the combo box text colour written three rows up, which makes the arrow follow textB.
    copy (juce::ComboBox::arrowColourId, juce::ComboBox::textColourId);
    copy (popupBackground, backgroundA);
    copy (primaryButtonBackground, selectedItem);
    copy (loadingBar, selectedText);
    copy (juce::ProgressBar::backgroundColourId, loadingBarBackground);
    copy (juce::ProgressBar::foregroundColourId, selectedText);
    // An alpha of 252 out of 255 leaves the menu just short of opaque.
    copyWithAlpha (juce::PopupMenu::backgroundColourId, backgroundC, 0xfc);
    copy (juce::PopupMenu::textColourId, textB);
    // Also serves as the fill for ticked items, since drawPopupMenuItem paints those like
    // highlighted ones.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, whiteWithAlpha (0x1a));
    copy (juce::PopupMenu::highlightedTextColourId, selectedText);
    copy (juce::PopupMenu::headerTextColourId, dimText);
    copy (juce::ResizableWindow::backgroundColourId, backgroundC);
    copy (separatorBackground, overlayBackground);
    copy (juce::Slider::textBoxTextColourId, shade6);
    // Keeps the hue and brightness of selectedItem, lowers the saturation to 0.4 and makes it half
    // transparent, so that text under the highlight stays readable.
    setColour (juce::Slider::textBoxHighlightColourId, from (selectedItem).withSaturation (0.4f).withAlpha ((juce::uint8) 0x80));
    copy (juce::Slider::trackColourId, shade3);
    copy (juce::Slider::thumbColourId, accent5);
    // drawButtonText uses this pair for text buttons that are not ColouredButtons. iconButtonOn
    // also colours the dot of a ticked toggle button.
    copy (juce::TextButton::textColourOnId, iconButtonOn);
    copy (juce::TextButton::textColourOffId, iconButtonOff);
    copyWithAlpha (juce::TextEditor::highlightColourId, selectedText, 0x33);
    copy (juce::TextEditor::backgroundColourId, backgroundC);
    // Replaces the translucent white from setDefaultColours, so running the two methods in the
    // opposite order would change the selected text's colour.
    copy (juce::TextEditor::highlightedTextColourId, selectedText);
    copy (juce::CaretComponent::caretColourId, selectedItem);
    copy (thumbnailBackground, backgroundC);
    copy (thumbnailErrorText, waveform);
    copy (missingFileTitleText, textB);
    copy (missingFileDetailText, dimText);
    copy (linkText, selectedItem);
    copy (accountNotification, selectedItem);
    copy (importTreeItem, panelBackground);
    // drawCollectionDnDTarget uses these two at their own alpha for strokes and sets a much lower
    // one for its fills.
    copy (dropTargetValid, selectedItem);
    copy (dropTargetInvalid, backgroundA);
    copy (labelText, textA);
    // The three selectedItem rows share a hue and differ in strength: 0x80 is about 50 percent and
    // 0x99 is 60.
    copyWithAlpha (filterTagText, selectedItem, 0x80);
    copyWithAlpha (filterTagSegmentClose, selectedItem, 0x80);
    copyWithAlpha (filterTagClose, selectedItem, 0x99);
    copyWithAlpha (filterTagCloseDim, dimText, 0x4c);
    copy (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, backgroundC);
    copy (juce::FileBrowserComponent::currentPathBoxTextColourId, textA);
    copy (juce::FileBrowserComponent::currentPathBoxArrowColourId, backgroundA);
    copy (juce::FileBrowserComponent::filenameBoxBackgroundColourId, backgroundC);
    copy (juce::FileBrowserComponent::filenameBoxTextColourId, textA);
    // The library's own file chooser (shown where the desktop has none):
    // names and title in the theme's texts, the selection as in the menus.
    copy (juce::DirectoryContentsDisplayComponent::textColourId, textB);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, whiteWithAlpha (0x1a));
    copy (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, selectedText);
    copy (juce::FileChooserDialogBox::titleTextColourId, textA);
    copy (juce::AlertWindow::backgroundColourId, backgroundA);
    // The source has alpha 0, so the tree view's own selection fill and drop indicator paint
    // nothing.
    copy (juce::TreeView::selectedItemBackgroundColourId, clearButtonBackground);
    copy (juce::TreeView::dragAndDropIndicatorColourId, clearButtonBackground);
    copy (checkmark, backgroundA);
}
