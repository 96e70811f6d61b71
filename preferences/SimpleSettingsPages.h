#pragma once

#include "SettingsPage.h"

#include <MarlComboBox.h>

/** The pages whose controls are check boxes and a few fields bound to
    option keys: playback (with the device selector), search, update,
    import and export, internal. */

class PlaybackSettingsComponent : public SettingsPage
{
public:
    /** deviceSelector: the audio device selector shown above the options (not owned). */
    explicit PlaybackSettingsComponent (juce::Component* deviceSelector);
};

class SearchSettingsComponent : public SettingsPage
{
public:
    SearchSettingsComponent();
    void refresh() override;

    /** The translation's source language ("auto" by default). */
    juce::TextEditor sourceLanguage;
};

class UpdateSettingsComponent : public SettingsPage
{
public:
    UpdateSettingsComponent();
};

class ImportExportSettingsComponent : public SettingsPage
{
public:
    ImportExportSettingsComponent();
};

class InternalSettingsComponent : public SettingsPage
{
public:
    InternalSettingsComponent();
    void refresh() override;

    /** The two host settings, each offering the web API client's list of
        alternative addresses and taking any typed one; an empty field
        removes the setting (back to its default). */
    juce::ComboBox apiHostUrl, checkoutUrl;

private:
    void bindHostField (juce::ComboBox& box, const juce::StringArray& choices, const juce::Identifier& key);
};
