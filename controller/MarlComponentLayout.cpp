// Layout of the main window: children, background, separators, docks, the
// view buttons, keys and focus order.

#include "MarlComponent.h"

#include "Fonts.h"
#include "HKKeyboardFocusTraverser.h"
#include "HelpInfoText.h"
#include "LookAndFeelCache.h"
#include "HelpInfoConstants.h"
#include "Options.h"
#include "UIConstants.h"

#include "DesktopLauncher.h"

// Places the main window's children from one computation: layoutState gathers sizes, dock flags
// and channel button widths, MainLayout::compute turns them into rectangles, and resized, paint,
// performAnimations and the dock rectangle getters read that result. The dock widths and the
// waveform height are members, so a change to them shows after the next layout. The animator and
// resized both move the docks, their separators and the results, and resized leaves a component
// alone while the animator has it. addChildren needs the clip editor and the waveform to exist
// already, whereas resized copes without them.
DockPanel* MarlComponent::dockHolding (const juce::String& name) const
{
    // Compares the title alone, not whether the column is showing, so a closed column that still
    // carries the title counts as the holder. In a const method the addresses are pointers to
    // const, hence the cast on return.
    for (auto* dock : { &leftDockPanel, &rightDockPanel })
        if (dock->dockedTitle == name)
            return const_cast<DockPanel*> (dock);
    return nullptr;
}

// Reads members and live components afresh on each call, so a computed layout holds good just
// until one of them changes. Whoever changes one has to ask for a new layout.
MainLayout::State MarlComponent::layoutState() const
{
    MainLayout::State s;
    s.width = getWidth();
    s.height = getHeight();
    s.leftDockWidth = leftDockWidth;
    s.rightDockWidth = rightDockWidth;
    s.waveformHeight = waveformHeight;
    s.leftOpen = leftDockPanel.showing;
    s.rightOpen = rightDockPanel.showing;
    s.leftHoldsCollections = leftDockPanel.dockedTitle == Dockable::PanelNames::Collections;
    s.rightHoldsCollections = rightDockPanel.dockedTitle == Dockable::PanelNames::Collections;
    s.leftPanelWidth = leftDockPanel.getWidth();
    s.rightPanelWidth = rightDockPanel.getWidth();
    s.importVisible = importComponent.isVisible();
    auto& loader = const_cast<MarlSoundLoader&> (soundLoader);
    // With no sound loaded the meter is sized for zero channels, whatever channel count the audio
    // side reports.
    s.meterWidth = MainLayout::levelMeterWidth (sumToMono, channelEnableds, loader.getHasSound() ? audio.getNumChannels() : 0);
    // Measures the buttons the picker has now. After a change of channels, updateUI must hand the
    // picker its new set before the layout is computed, or the old widths are used.
    for (int i = 0; i < channelPicker.getNumChannels(); ++i)
        s.channelButtonWidths.add (channelPicker.getBestButtonWidth (i));
    return s;
}

// Gives the column's target rectangle, which can differ from the panel's own bounds while an
// animation is moving it.
juce::Rectangle<int> MarlComponent::getLeftDockRect() const
{
    return MainLayout::compute (layoutState()).leftDock;
}

juce::Rectangle<int> MarlComponent::getRightDockRect() const
{
    return MainLayout::compute (layoutState()).rightDock;
}

// Takes all rectangles from a single compute call, so they belong to the same state. It may also
// be called directly when something other than the window's size has changed.
void MarlComponent::resized()
{
    const auto r = MainLayout::compute (layoutState());
    // The animator keeps its own course and sets the bounds again at its next step, so setting
    // them here in mid-animation would make the component jump to the end and back.
    const auto place = [this] (juce::Component& c, juce::Rectangle<int> bounds) {
        if (! layoutAnimator.isAnimating (&c))
            c.setBounds (bounds);
    };

    loadingComponent.setBounds (r.loading);
    panelPlacemat.setBounds (r.placemat);
    importButton.setBounds (r.importButton);
    fileInfoButton.setBounds (r.fileInfoButton);
    collectionsButton.setBounds (r.collectionsButton);
    searchField.setBounds (r.searchField);
    accountPanel.setBounds (r.accountPanel);
    helpButton.setBounds (r.helpButton);
    // The components that go through place are the same five that performAnimations moves; one
    // added there needs place here too.
    place (resultsComponent, r.results);
    importComponent.setBounds (r.import);
    place (leftDockPanel, r.leftDock);
    place (leftSeparator, r.leftSeparator);
    place (rightDockPanel, r.rightDock);
    place (rightSeparator, r.rightSeparator);
    if (waveformComponent != nullptr)
        waveformComponent->setBounds (r.waveform);
    waveformSeparator.setBounds (r.waveformSeparator);
    levelMeterPanel.setBounds (r.levelMeter);
    transportComponent.setBounds (r.transport);
    if (clipParameterEditor != nullptr)
        clipParameterEditor->setBounds (r.clipEditor);
    channelLabel.setBounds (r.channelLabel);
    channelPicker.setBounds (r.channelPicker);
    sumToMonoIcon.setBounds (r.sumToMonoIcon);
    sumToMonoButton.setBounds (r.sumToMonoButton);
    exportComponent.setBounds (r.exportBar);
    sendTipPopup.setBounds (r.sendTip);
    statusBar.setBounds (r.statusBar);
    noAudioLabel.setBounds (r.noAudio);
}

void MarlComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    // Clamps the 8 pixel margins so that the inner width can't go below zero. A width of 1000
    // gives m = 8 and iw = 984; a width of 12 gives m = 8 and iw = 0.
    const int m = std::min (W, 8);
    const int iw = (W - m) - std::min (W - m, 8);
    // With a waveform height of 330 the panel starts 330 pixels above the bottom edge and is 298
    // high, which leaves 32 pixels free beneath it.
    const int F = waveformHeight;

    // The true lets the lookup go up through the parent components when the colour isn't set on
    // this one.
    g.fillAll (findColour (0x2000002, true));
    g.setColour (findColour (0x2000052, true));
    g.fillRoundedRectangle (juce::Rectangle<int> (m, H - F, iw, F - 32).toFloat(), 8.0f);
    // Uses the computed rectangle, not the component's bounds, so during an animation this
    // background already stands at the final place while the table is still moving.
    g.fillRoundedRectangle (MainLayout::compute (layoutState()).results.toFloat(), 8.0f);

    // The strip is 48 pixels high but no higher than the panel: a waveform height of 60 gives 28.
    // At 32 or less the height isn't positive, and the strip counts as empty and is skipped.
    const auto strip = juce::Rectangle<int> (m, H - F, iw, std::min (F - 32, 48)).toFloat();
    if (! strip.isEmpty())
    {
        juce::Path p;
        // Rounds the two top corners alone, so the strip follows the panel's rounded top and ends
        // below in a straight edge.
        p.addRoundedRectangle (strip.getX(), strip.getY(), strip.getWidth(), strip.getHeight(), 8.0f, 8.0f, true, true,
                               false, false);
        g.setColour (findColour (0x2000053, true));
        g.fillPath (p);
    }
}

// Call this once the dock flags and widths have their new values: the targets are computed here,
// and the components slide to them from wherever they stand.
void MarlComponent::performAnimations()
{
    if (layoutAnimator.isAnimating())
    {
        // False leaves the components where the interrupted animation had brought them, so the new
        // one sets out from there without a jump.
        layoutAnimator.cancelAllAnimations (false);
        layoutAnimator.sendChangeMessage();
    }
    const auto r = MainLayout::compute (layoutState());
    const std::pair<juce::Component*, juce::Rectangle<int>> moves[] = { { &leftDockPanel, r.leftDock },
                                                                        { &leftSeparator, r.leftSeparator },
                                                                        { &rightDockPanel, r.rightDock },
                                                                        { &rightSeparator, r.rightSeparator },
                                                                        { &resultsComponent, r.results } };
    for (auto& [component, bounds] : moves)
        layoutAnimator.animateComponent (component, bounds, 1.0f, 200, false, 1.0, 1.0);
}

void MarlComponent::setImportPanelVisible (bool visible)
{
    // A panel closed by the user is no longer the drag's: the next file
    // drag over the window opens it again.
    if (! visible)
        importFileDragHandler.panelShown = false;
    // Comes after the flag is cleared, so a request to close an already hidden panel still resets
    // the drag state. A repeated request leaves docks and focus alone.
    if (importComponent.isVisible() == visible)
        return;

    // The button follows the panel without notifying its listeners, so this change isn't taken for
    // a click.
    importButton.setToggleState (visible, juce::dontSendNotification);
    importComponent.setVisible (visible);

    const juce::String collections (Dockable::PanelNames::Collections);
    // Opening the import panel also brings up Collections. Closing the import panel leaves
    // Collections as it is.
    if (visible && ! dockableWindowController->componentIsShowing (collections))
    {
        // A closed column that still holds Collections is simply shown again, so the panel comes
        // back on the side where it was.
        if (dockHolding (collections) == nullptr)
        {
            // Prefers a closed column, the left before the right, so that an open panel isn't
            // displaced. With both columns open the left one is taken.
            const auto side = rightDockPanel.dockedTitle == collections ? DockPanel::Right
                              : ! leftDockPanel.showing                 ? DockPanel::Left
                              : ! rightDockPanel.showing                ? DockPanel::Right
                                                                        : DockPanel::Left;
            dockableWindowController->dock (collections, side, true);
        }
        dockableWindowController->showComponent (collections);
    }
    // The order sets the stacking: the column is raised first without taking the focus, then the
    // import panel goes above it and takes the keyboard.
    if (auto* holder = dockableWindowController->getDockPanelForComponent (collections))
        holder->toFront (false);
    if (visible)
    {
        importComponent.toFront (true);
    }
    // The panel's visibility is an input of layoutState, so the layout has to be redone although
    // the window's size is unchanged.
    resized();
}

bool MarlComponent::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    // Codes above 255 aren't turned into a character, so a special key can't be mistaken for a
    // letter. Lower-casing makes the test the same for both cases.
    const bool isM = code <= 255 ? juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code) == 'm' : false;
    // The modifiers must be exactly Command, which JUCE maps to Ctrl on Windows and Linux; with
    // Shift or Alt held as well, the key goes on to the table. Held mouse buttons are ignored.
    if (isM && key.getModifiers().withoutMouseButtons() == juce::ModifierKeys (juce::ModifierKeys::commandModifier))
    {
        showHelp (HelpInfoConstants::HarkwellManualBaseUrl);
        return true;
    }
    // The arrows and the table's other keys work wherever the focus is
    // inside the window; what the table leaves goes on to the command keys.
    return resultsComponent.table.keyPressed (key);
}

// The prefix test ignores case. A link that is neither a web address nor an absolute path, such as
// an empty one, does nothing.
void MarlComponent::showHelp (const juce::String& link)
{
    // Web links open in the browser; a local document (the offline guide)
    // in the PDF viewer, else in the file manager, else its path is shown.
    if (link.startsWithIgnoreCase ("http://") || link.startsWithIgnoreCase ("https://"))
        DesktopLauncher::openLink (link);
    else if (juce::File::isAbsolutePath (link))
        desktopHandOffs.openDocument (juce::File (link));
}

std::unique_ptr<juce::ComponentTraverser> MarlComponent::createFocusTraverser()
{
    return makeFocusTraverser();
}

// The places are given as functions, so the components are looked up when the traverser asks. They
// capture this, so the traverser must not be used after the window component is gone.
std::unique_ptr<HKKeyboardFocusTraverser> MarlComponent::makeFocusTraverser()
{
    HKKeyboardFocusTraverser::Places places;
    places.searchBox = [this]() -> juce::Component* { return &searchField.searchBox; };
    places.resultsTable = [this]() -> juce::Component* { return &resultsComponent.table; };
    places.collectionTree = [this]() -> juce::Component* { return &collectionsComponent; };
    return std::make_unique<HKKeyboardFocusTraverser> (this, places);
}

void MarlComponent::lookAndFeelChanged()
{
    // A floating panel sits in a window of its own, outside this component's children, so JUCE
    // doesn't pass the change down to it and it has to be told here.
    for (const auto& name : { Dockable::PanelNames::Collections, Dockable::PanelNames::FileInfo, Dockable::PanelNames::HelpInfo })
        if (auto* window = dockableWindowController != nullptr ? dockableWindowController->getFloatingWindow (name) : nullptr)
        {
            window->sendLookAndFeelChange();
            window->repaint();
        }
}

//==============================================================================
// The window's children

namespace
{
// Works for any type with public helpId, title and description members, so buttons, sliders and
// the channel picker need no common base class for it.
template <typename Client>
void setHelp (Client& client, const juce::String& id, const juce::String& title, const juce::String& description)
{
    client.helpId = id;
    client.title = title;
    client.description = description;
}
} // namespace

// Later children are drawn over earlier ones, so the order of the calls is the stacking order: the
// placemat lies at the bottom, the import panel, Send bar and tip on top.
void MarlComponent::addChildren()
{
    // The top bar.
    addAndMakeVisible (panelPlacemat);
    // Holds a reference, so the loop sets up the member buttons themselves although the rows of
    // the table are temporary.
    struct ViewButton
    {
        ColouredButton& button;
        const char* icon;
        const char* name;
        const char* description;
    };
    for (auto& b : { ViewButton { collectionsButton, "icons/View_Collections_Icon.svg", "Collections Button", "Toggle Collections Panel" },
                     ViewButton { fileInfoButton, "icons/View_Info_Icon.svg", "File Info Button", "Toggle File Info Panel" },
                     ViewButton { helpButton, "icons/View_Help_Icon.svg", "Help Info Button", "Toggle Help Info Panel" },
                     ViewButton { importButton, "icons/View_Import_Icon.svg", "Import Button", "Toggle Import Panel" } })
    {
        b.button.overrideCornerRadius (ColouredButton::Both, 16);
        b.button.setJustification (juce::Justification::centred);
        b.button.setButtonIcon (b.icon, true);
        b.button.setButtonIconHeight (16, ColouredButton::All);
        b.button.setName (b.name);
        b.button.setDescription (b.description);
        // A click flips the button at once; updateUI and setImportPanelVisible later set it from
        // what is really showing.
        b.button.setClickingTogglesState (true);
        addAndMakeVisible (b.button);
    }
    filtersButton.setButtonIcon ("icons/View_Filters_Icon.svg", true);
    filtersButton.setButtonIconHeight (17, ColouredButton::All);
    setHelp (collectionsButton, HelpInfoText::Collections::CollectionPanelMainId, HelpInfoText::Collections::CollectionPanelMainTitle,
             HelpInfoText::Collections::CollectionPanelMainDescription);
    setHelp (fileInfoButton, HelpInfoText::FileInfoPanel::FileInfoMainId, HelpInfoText::FileInfoPanel::FileInfoMainTitle,
             HelpInfoText::FileInfoPanel::FileInfoMainDescription);
    setHelp (helpButton, HelpInfoText::HelpPanel::HelpPanelId, HelpInfoText::HelpPanel::HelpPanelTitle,
             HelpInfoText::HelpPanel::HelpPanelDescription);
    setHelp (importButton, HelpInfoText::ImportPanel::ImportPanelId, HelpInfoText::ImportPanel::ImportPanelTitle,
             HelpInfoText::ImportPanel::ImportPanelDescription);
    // Alpha zero makes this background fully transparent.
    helpButton.overrideBackgroundColour (juce::Colours::white.withAlpha (0.0f), ColouredButton::Off);

    // The account area.
    if (lookAndFeelCache != nullptr)
        accountPanel.setLookAndFeel (lookAndFeelCache->findLookAndFeel (LookAndFeelCache::account));
    addAndMakeVisible (accountPanel);

    // Results, transport, clip editor and waveform.
    addAndMakeVisible (resultsComponent);
    addAndMakeVisible (transportComponent);
    setHelp (clipParameterEditor->getGainSlider(), HelpInfoText::WaveformArea::GainSliderId, HelpInfoText::WaveformArea::GainSliderTitle,
             HelpInfoText::WaveformArea::GainSliderDescription);
    for (auto* speed : { &clipParameterEditor->getPercentSlider(), &clipParameterEditor->getSemitoneSlider() })
        setHelp (*speed, HelpInfoText::WaveformArea::SpeedSliderId, HelpInfoText::WaveformArea::SpeedSliderTitle,
                 HelpInfoText::WaveformArea::SpeedSliderDescription);
    addAndMakeVisible (*clipParameterEditor);
    addAndMakeVisible (*waveformComponent);

    // Search field, collections panel, separators.
    addAndMakeVisible (searchField);
    // A component doesn't own the look-and-feel it is given, so the cache has to outlive its use
    // here. Without a cache the panel takes its parent's look.
    if (lookAndFeelCache != nullptr)
        collectionsComponent.setLookAndFeel (lookAndFeelCache->findLookAndFeel (LookAndFeelCache::collections));
    addAndMakeVisible (collectionsComponent);
    for (auto* separator : { &leftSeparator, &rightSeparator, &waveformSeparator })
        addAndMakeVisible (separator);

    // Dock columns and status bar.
    addAndMakeVisible (leftDockPanel);
    addAndMakeVisible (rightDockPanel);
    if (lookAndFeelCache != nullptr)
        statusBar.setLookAndFeel (lookAndFeelCache->findLookAndFeel (LookAndFeelCache::statusBar));
    addAndMakeVisible (statusBar);

    // The channel controls of the waveform area and the level meter.
    sumToMonoButton.setButtonType ("StandardButton");
    setHelp (sumToMonoButton, HelpInfoText::WaveformArea::SumToMonoId, HelpInfoText::WaveformArea::SumToMonoTitle,
             HelpInfoText::WaveformArea::SumToMonoDescription);
    // addChildComponent, unlike addAndMakeVisible, leaves the component hidden until something
    // shows it.
    addChildComponent (sumToMonoButton);
    addChildComponent (sumToMonoIcon);
    channelLabel.setJustificationType (juce::Justification::centred);
    channelLabel.setFont (Fonts::baseRegular().withHeight (15.0f));
    channelLabel.setColourId (0x2000057);
    channelLabel.setText ("Channel", juce::dontSendNotification);
    addAndMakeVisible (channelLabel);
    setHelp (channelPicker, HelpInfoText::WaveformArea::ChannelButtonsId, HelpInfoText::WaveformArea::ChannelButtonsTitle,
             HelpInfoText::WaveformArea::ChannelButtonsDescription);
    addAndMakeVisible (channelPicker);
    noAudioLabel.setColour (juce::Label::backgroundColourId, findColour (0x2000000, true));
    noAudioLabel.setColour (juce::Label::textColourId, juce::Colours::red);
    noAudioLabel.setFont (juce::Font (30.0f));
    noAudioLabel.setJustificationType (juce::Justification::centred);
    addChildComponent (noAudioLabel);
    addAndMakeVisible (levelMeterPanel);

    // The import panel, the Send bar (shown while a sound is loaded,
    // updateUI) and the Send's tip.
    if (lookAndFeelCache != nullptr)
        importComponent.setLookAndFeel (lookAndFeelCache->findLookAndFeel (LookAndFeelCache::import));
    addChildComponent (importComponent);
    addChildComponent (exportComponent);
    addChildComponent (sendTipPopup);
}
