// Layout of the main window: children, background, separators, docks, the
// view buttons, keys and focus order.

#include "MarlComponent.h"

#include "HKKeyboardFocusTraverser.h"
#include "HelpInfoConstants.h"
#include "Options.h"
#include "UIConstants.h"

#include "DesktopLauncher.h"

DockPanel* MarlComponent::dockHolding (const juce::String& name) const
{
    for (auto* dock : { &leftDockPanel, &rightDockPanel })
        if (dock->dockedTitle == name)
            return const_cast<DockPanel*> (dock);
    return nullptr;
}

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
    s.meterWidth = MainLayout::levelMeterWidth (sumToMono, channelEnableds, loader.getHasSound() ? audio.getNumChannels() : 0);
    for (int i = 0; i < channelPicker.getNumChannels(); ++i)
        s.channelButtonWidths.add (channelPicker.getBestButtonWidth (i));
    return s;
}

juce::Rectangle<int> MarlComponent::getLeftDockRect() const
{
    return MainLayout::compute (layoutState()).leftDock;
}

juce::Rectangle<int> MarlComponent::getRightDockRect() const
{
    return MainLayout::compute (layoutState()).rightDock;
}

void MarlComponent::resized()
{
    const auto r = MainLayout::compute (layoutState());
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
    const int m = std::min (W, 8);
    const int iw = (W - m) - std::min (W - m, 8);
    const int F = waveformHeight;

    g.fillAll (findColour (0x2000002, true));
    g.setColour (findColour (0x2000052, true));
    g.fillRoundedRectangle (juce::Rectangle<int> (m, H - F, iw, F - 32).toFloat(), 8.0f);
    g.fillRoundedRectangle (MainLayout::compute (layoutState()).results.toFloat(), 8.0f);

    const auto strip = juce::Rectangle<int> (m, H - F, iw, std::min (F - 32, 48)).toFloat();
    if (! strip.isEmpty())
    {
        juce::Path p;
        p.addRoundedRectangle (strip.getX(), strip.getY(), strip.getWidth(), strip.getHeight(), 8.0f, 8.0f, true, true,
                               false, false);
        g.setColour (findColour (0x2000053, true));
        g.fillPath (p);
    }
}

void MarlComponent::performAnimations()
{
    if (layoutAnimator.isAnimating())
    {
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
    if (importComponent.isVisible() == visible)
        return;

    importButton.setToggleState (visible, juce::dontSendNotification);
    importComponent.setVisible (visible);

    const juce::String collections (Dockable::PanelNames::Collections);
    if (visible && ! dockableWindowController->componentIsShowing (collections))
    {
        if (dockHolding (collections) == nullptr)
        {
            const auto side = rightDockPanel.dockedTitle == collections ? DockPanel::Right
                              : ! leftDockPanel.showing                 ? DockPanel::Left
                              : ! rightDockPanel.showing                ? DockPanel::Right
                                                                        : DockPanel::Left;
            dockableWindowController->dock (collections, side, true);
        }
        dockableWindowController->showComponent (collections);
    }
    if (auto* holder = dockableWindowController->getDockPanelForComponent (collections))
        holder->toFront (false);
    if (visible)
    {
        importComponent.toFront (true);
    }
    resized();
}

bool MarlComponent::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const bool isM = code <= 255 ? juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code) == 'm' : false;
    if (isM && key.getModifiers().withoutMouseButtons() == juce::ModifierKeys (juce::ModifierKeys::commandModifier))
    {
        showHelp (HelpInfoConstants::HarkwellManualBaseUrl);
        return true;
    }
    // The arrows and the table's other keys work wherever the focus is
    // inside the window; what the table leaves goes on to the command keys.
    return resultsComponent.table.keyPressed (key);
}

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
    for (const auto& name : { Dockable::PanelNames::Collections, Dockable::PanelNames::FileInfo, Dockable::PanelNames::HelpInfo })
        if (auto* window = dockableWindowController != nullptr ? dockableWindowController->getFloatingWindow (name) : nullptr)
        {
            window->sendLookAndFeelChange();
            window->repaint();
        }
}
