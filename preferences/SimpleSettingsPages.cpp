/*
 * Sets up the preference pages that are little more than lists of options. Each constructor passes
 * a title and a help text number to SettingsPage and then adds its rows from top to bottom. Check
 * boxes are written and read back by the base class. The language field and the two address boxes
 * instead store themselves through bindTextOption() and bindHostField(), and their pages read them
 * back in a refresh() override.
 */
#include "SimpleSettingsPages.h"

#include <ApiConstants.h>
#include <Options.h>

namespace
{
/** Writes the editor's text under the key when the user is done with it. */
void bindTextOption (juce::TextEditor& editor, const juce::Identifier& key)
{
    auto store = [&editor, key] {
        const auto text = editor.getText().trim();
        // Blank text removes the key, so the next read falls back to the default; for the source
        // language that is "auto".
        if (text.isEmpty())
            Options::removeOption (key);
        else
            Options::getInstance()->writeStringOption (key, text);
    };
    // Both ways of finishing store; pressing Return and then leaving the field writes the same
    // text twice.
    editor.onReturnKey = store;
    editor.onFocusLost = store;
}
} // namespace

PlaybackSettingsComponent::PlaybackSettingsComponent (juce::Component* deviceSelector)
    : SettingsPage ("Playback", 16)
{
    // The selector becomes a child of this page but is owned elsewhere; it must outlive the page's
    // controls, as the callback below keeps its pointer.
    if (deviceSelector != nullptr)
        addRow (*deviceSelector, 300);
    addBoolOption (Options::optionFollowSystemOutputDevice, "Follow System Audio Output Device", true,
                   [deviceSelector] (bool follow) { if (deviceSelector != nullptr) deviceSelector->setEnabled (! follow); });
    addBoolOption (Options::optionAutoplayEnabled, "Autoplay", true);
    addBoolOption (Options::optionStopPlaybackOnSearch, "Stop Playback on Search", true);
    addBoolOption (Options::optionEnableClipSelectors, "Enable Clip Selectors", true);
}

SearchSettingsComponent::SearchSettingsComponent()
    : SettingsPage ("Search", 17)
{
    addBoolOption (Options::optionThesaurusEnabled, "Use Thesaurus", true);
    // The callback runs on clicks only; refresh() sets the same state when the page is read back.
    addBoolOption (Options::optionTranslateEnabled, "Translate Searches", false,
                   [this] (bool on) { sourceLanguage.setEnabled (on); });
    addRow (sourceLanguage, 26);
    sourceLanguage.setTextToShowWhenEmpty ("Source language (auto)", juce::Colours::grey);
    bindTextOption (sourceLanguage, Options::optionTranslationSourceLanguage);
    addBoolOption (Options::optionScoreTextSearchResults, "Use Ranked Results", false);
    addBoolOption (Options::optionHighlightTermText, "Search Term Highlights: Text", true);
    addBoolOption (Options::optionHighlightTermBackground, "Search Term Highlights: Background", true);
}

void SearchSettingsComponent::refresh()
{
    SettingsPage::refresh();
    sourceLanguage.setText (Options::readStringOption (Options::optionTranslationSourceLanguage, "auto"), juce::dontSendNotification);
    // The false must match the check box's default above, or box and field would disagree while
    // the key is absent.
    sourceLanguage.setEnabled (Options::readBoolOption (Options::optionTranslateEnabled, false));
}

UpdateSettingsComponent::UpdateSettingsComponent()
    : SettingsPage ("Update", 18)
{
    addBoolOption (Options::optionCheckForUpdatesEnabled, "Check for updates automatically", true);
}

ImportExportSettingsComponent::ImportExportSettingsComponent()
    : SettingsPage ("Import/Export", 19)
{
    // The last argument is the value shown while the key is absent; with no callback, a click here
    // does no more than write the key.
    addBoolOption (Options::optionPurchaseSoundHidePopup, "Skip Buy Sounds Popup", false);
    addBoolOption (Options::optionFocusDAWAfterExport, "Focus DAW Window after export", true);
    addBoolOption (Options::optionFocusFolderAfterExport, "Focus file/folder after export", true);
    addBoolOption (Options::optionAutomaticallyScanWatchedFolders, "Automatically scan watched folders", true);
    addBoolOption (Options::optionImportFolderStructure, "Import folder structure as collections", true);
    addBoolOption (Options::optionImportFolderStructureSkipEmpty, "Skip empty folders", true);
}

InternalSettingsComponent::InternalSettingsComponent()
    : SettingsPage ("Internal", 22)
{
    addRow (apiHostUrl, 26);
    addRow (checkoutUrl, 26);
    apiHostUrl.setTextWhenNothingSelected ("API URL");
    checkoutUrl.setTextWhenNothingSelected ("Checkout URL");
    bindHostField (apiHostUrl, HOLT::APIClient::internalURLs, Options::optionInteralApiHostUrl);
    bindHostField (checkoutUrl, HOLT::APIClient::internalCheckoutURLs, Options::optionInternalCheckoutUrl);
    addBoolOption (Options::optionEnableTreeParityCheck, "Tree parity check", false);
    addBoolOption (Options::optionEnableTreeNodeDebugInfo, "Tree node debug info", false);
    addBoolOption (Options::optionSkipSubscriptionWelcomeDialog, "Skip subscription welcome dialog", false);
}

void InternalSettingsComponent::bindHostField (juce::ComboBox& box, const juce::StringArray& choices, const juce::Identifier& key)
{
    // Item ids start at 1 because a ComboBox keeps 0 for no selection.
    box.addItemList (choices, 1);
    box.setEditableText (true);
    box.onChange = [&box, key] {
        const auto text = box.getText().trim();
        if (text.isEmpty())
            Options::removeOption (key);
        else
            Options::getInstance()->writeStringOption (key, text);
    };
}

void InternalSettingsComponent::refresh()
{
    SettingsPage::refresh();
    // Silent, since a notification would run onChange and store the address shown as if the user
    // had entered it.
    apiHostUrl.setText (Options::interalApiHostUrl(), juce::dontSendNotification);
    checkoutUrl.setText (Options::internalCheckoutUrl(), juce::dontSendNotification);
}
