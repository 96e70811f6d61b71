#pragma once

#include "PreferencesHost.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

class LookAndFeelCache;
class SettingsPage;
class AdvancedSettingsComponent;
class RemapperSettingsComponent;

/** The preferences window's content: a tab per page (playback with the audio
    device selector, search, update, import and export, path remapping at
    index 4, advanced, internal). Each page edits its options and shows its
    help text; the current tab is read back from the settings whenever it is
    shown.

    The controller makes one and keeps it; show() (static, as the menu and
    the loading screen call it) opens the window of that one, centred on the
    main window. Message thread. */
class OptionsComponent : public juce::Component
{
public:
    enum TabIndex
    {
        playbackTab = 0,
        searchTab,
        updateTab,
        importExportTab,
        remapperTab,
        advancedTab,
        internalTab
    };

    OptionsComponent (PreferencesHost& controller, juce::AudioDeviceManager& deviceManager, LookAndFeelCache* lookAndFeelCache);
    ~OptionsComponent() override;

    /** Shows the preferences window centred on the main window and
        refreshes its current tab. Each instance installs itself as the
        handler while it lives; without one nothing happens. Header-only, so
        that callers need not link the pages. */
    static void show()
    {
        if (auto& handler = showHandler())
            handler();
    }

    static std::function<void()>& showHandler()
    {
        static std::function<void()> handler;
        return handler;
    }

    /** Reads the current tab's controls back from the settings. */
    void refreshCurrentTab();

    /** The tabs; switching to a tab reads its page back from the settings.
        A tab is never narrower than its name: the main look asks 32 pixels
        for every tab, which cuts the names off. */
    struct Tabs : juce::TabbedComponent
    {
        explicit Tabs (OptionsComponent& o) : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop), owner (o) {}
        void currentTabChanged (int, const juce::String&) override { owner.refreshCurrentTab(); }
        juce::TabBarButton* createTabButton (const juce::String& name, int index) override;
        OptionsComponent& owner;
    };
    Tabs tabs { *this };
    juce::AudioDeviceSelectorComponent deviceSelector;

    SettingsPage* getPage (int index) const;
    RemapperSettingsComponent& getRemapperPage() const;
    AdvancedSettingsComponent& getAdvancedPage() const;
    juce::DocumentWindow* getWindow() const noexcept { return window.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    class Window;

public:
    /** Opens this instance's window (what show() runs). */
    void showWindow();

private:
    PreferencesHost& host;
    juce::OwnedArray<SettingsPage> pages;
    std::unique_ptr<juce::DocumentWindow> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionsComponent)
};
