/*
 * Builds the preferences content as one tab per settings page and shows it in a window of its own.
 * The constructor creates the pages, hands them to the tab strip and installs the handler that the
 * static show() calls; that handler runs showWindow(), which makes the window on first use and
 * reuses it afterwards. Choosing a tab or opening the window ends in refreshCurrentTab(), which
 * has the selected page reread the settings. The pages array owns the pages, while the tabs and
 * the window only point to their content.
 */
#include "OptionsComponent.h"

#include "AdvancedSettingsComponent.h"
#include "FirstFrame.h"
#include "RemapperSettingsComponent.h"
#include "SimpleSettingsPages.h"

#include <LookAndFeelCache.h>
#include <Options.h>

class OptionsComponent::Window : public juce::DocumentWindow
{
public:
    explicit Window (OptionsComponent& content)
        : juce::DocumentWindow ("Preferences", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        // Not owned, since the content itself owns this window; the true makes the window take the
        // content's size.
        setContentNonOwned (&content, true);
        setResizable (true, false);
    }

    // Only hides, so showWindow() can bring the same window back.
    void closeButtonPressed() override { setVisible (false); }
};

namespace
{
/** A tab as wide as the look asks, or as its name drawn in the look's tab
    font with the look's 16-pixel inset on both sides. */
class NamedTabButton : public juce::TabBarButton
{
public:
    using juce::TabBarButton::TabBarButton;

    int getBestTabLength (int depth) override
    {
        // A name drawn 90 pixels wide gives 90 + 32 = 122, which wins over a look that asks for
        // 32.
        const int named = juce::Font (18.0f).getStringWidth (getButtonText()) + 2 * 16;
        return juce::jmax (juce::TabBarButton::getBestTabLength (depth), named);
    }
};
} // namespace

juce::TabBarButton* OptionsComponent::Tabs::createTabButton (const juce::String& name, int)
{
    return new NamedTabButton (name, getTabbedButtonBar());
}

OptionsComponent::OptionsComponent (PreferencesHost& controller, juce::AudioDeviceManager& deviceManager, LookAndFeelCache* lookAndFeelCache)
    : deviceSelector (deviceManager, 0, 0, 1, 2, false, false, true, false), host (controller)
{
    if (lookAndFeelCache != nullptr)
        if (auto* look = lookAndFeelCache->findLookAndFeel (LookAndFeelCache::audioSettings))
            deviceSelector.setLookAndFeel (look);

    // The order must match TabIndex: getRemapperPage() and getAdvancedPage() cast by position
    // without a check.
    pages.add (new PlaybackSettingsComponent (&deviceSelector));
    pages.add (new SearchSettingsComponent());
    pages.add (new UpdateSettingsComponent());
    pages.add (new ImportExportSettingsComponent());
    pages.add (new RemapperSettingsComponent (host));
    pages.add (new AdvancedSettingsComponent (host));
    pages.add (new InternalSettingsComponent());

    // Adding the first tab selects it and so already calls refreshCurrentTab(); the false leaves
    // ownership with pages.
    for (auto* page : pages)
        tabs.addTab (page->getName(), juce::Colours::transparentBlack, page, false);
    tabs.getTabbedButtonBar().setMinimumTabScaleFactor (1.0);
    tabs.setOutline (0);
    addAndMakeVisible (tabs);

    setOpaque (true);
    setSize (900, 580);
    showHandler() = [this] { showWindow(); };
    refreshCurrentTab();
}

OptionsComponent::~OptionsComponent()
{
    deviceSelector.setLookAndFeel (nullptr);
    showHandler() = nullptr;
    // The window and the tabs go while the pages they point to still exist; clearing the tabs can
    // call refreshCurrentTab() with index -1, which finds no page.
    window.reset();
    tabs.clearTabs();
}

void OptionsComponent::showWindow()
{
    if (window == nullptr)
        window = std::make_unique<Window> (*this);
    // Under the content, the window's own background is the program's slate.
    window->setBackgroundColour (findColour (SettingsPage::backgroundColourId, true));

    // Centred on the main window: the first top-level window that is not this one.
    juce::Component* mainWindow = nullptr;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = juce::TopLevelWindow::getTopLevelWindow (i); w != window.get() && w->isVisible())
        {
            mainWindow = w;
            break;
        }
    if (mainWindow != nullptr)
        window->setBounds (window->getBounds().withCentre (mainWindow->getScreenBounds().getCentre()));
    else
        window->centreWithSize (window->getWidth(), window->getHeight());

    refreshCurrentTab();
    window->setVisible (true);
    paintFirstFrameNow (*window);
    window->toFront (true);
}

SettingsPage* OptionsComponent::getPage (int index) const
{
    return pages[index];
}

RemapperSettingsComponent& OptionsComponent::getRemapperPage() const
{
    return *static_cast<RemapperSettingsComponent*> (pages[remapperTab]);
}

AdvancedSettingsComponent& OptionsComponent::getAdvancedPage() const
{
    return *static_cast<AdvancedSettingsComponent*> (pages[advancedTab]);
}

void OptionsComponent::refreshCurrentTab()
{
    if (auto* page = pages[tabs.getCurrentTabIndex()])
        page->refresh();
    // Page refreshes run no onChange callbacks, so the selector's state is set here.
    deviceSelector.setEnabled (! Options::followSystemOutputDevice());
}

void OptionsComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (SettingsPage::backgroundColourId, true));
}

void OptionsComponent::resized()
{
    tabs.setBounds (getLocalBounds());
}
