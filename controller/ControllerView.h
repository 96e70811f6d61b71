#pragma once

#include "AboutComponent.h"
#include "AccountPanel.h"
#include "ChannelPicker.h"
#include "CollectionsComponent.h"
#include "ColouredButton.h"
#include "ColouredLabel.h"
#include "ControllerServices.h"
#include "DockPanel.h"
#include "ExportComponent.h"
#include "HelpInfoComponent.h"
#include "Icon.h"
#include "LevelMeterPanel.h"
#include "LoadingComponent.h"
#include "MessageDialog.h"
#include "MetaDataComponent.h"
#include "PanelPlacemat.h"
#include "ResultsComponent.h"
#include "SearchField.h"
#include "SendTipPopup.h"
#include "SeparatorComponent.h"
#include "StatusBar.h"
#include "TransportComponent.h"
#include <import/ImportComponent.h>

#include <juce_gui_basics/juce_gui_basics.h>

class LookAndFeelCache;

/** The main window's panels and controls and the layout's sizes: what the
    controller shows. The controller adds them as its children, lays them out
    and wires them; this owner only builds them, in this order, and hands
    them out by reference.

    Made by the controller after its services, which the panels are given,
    and destroyed after the controller's own members (which borrow the
    panels) and before the services. Message thread only. */
class ControllerView
{
public:
    /** What the panels are built with: the controller as the results
        table's, the inspector's and the collections panel's owner, the
        window's focus order for the search field, and the dock columns'
        reaction to a panel opened or closed. */
    struct Owner
    {
        ResultsController& results;
        CollectionsPanelOwner& collections;
        LookAndFeelCache* looks = nullptr;
        std::function<std::unique_ptr<juce::ComponentTraverser>()> focusOrder;
        std::function<void()> dockChanged;
    };

    ControllerView (ControllerServices& services, Owner owner);

    LoadingComponent& loadingComponent() noexcept { return m.loadingComponent; }
    PanelPlacemat& panelPlacemat() noexcept { return m.panelPlacemat; }
    SearchField& searchField() noexcept { return m.searchField; }
    juce::ImageButton& clearSearchButton() noexcept { return m.clearSearchButton; }
    TransportComponent& transportComponent() noexcept { return m.transportComponent; }
    ResultsComponent& resultsComponent() noexcept { return m.resultsComponent; }
    SeparatorComponent& leftSeparator() noexcept { return m.leftSeparator; }
    SeparatorComponent& rightSeparator() noexcept { return m.rightSeparator; }
    SeparatorComponent& waveformSeparator() noexcept { return m.waveformSeparator; }
    MetaDataComponent& metaDataComponent() noexcept { return m.metaDataComponent; }
    ColouredButton& collectionsButton() noexcept { return m.collectionsButton; }
    ColouredButton& filtersButton() noexcept { return m.filtersButton; }
    ColouredButton& fileInfoButton() noexcept { return m.fileInfoButton; }
    ColouredButton& helpButton() noexcept { return m.helpButton; }
    ColouredButton& importButton() noexcept { return m.importButton; }
    AccountPanel& accountPanel() noexcept { return m.accountPanel; }
    StatusBar& statusBar() noexcept { return m.statusBar; }
    AboutComponent& aboutComponent() noexcept { return m.aboutComponent; }
    Icon& sumToMonoIcon() noexcept { return m.sumToMonoIcon; }
    ColouredButton& sumToMonoButton() noexcept { return m.sumToMonoButton; }
    ColouredLabel& channelLabel() noexcept { return m.channelLabel; }
    ChannelPicker& channelPicker() noexcept { return m.channelPicker; }
    juce::Label& noAudioLabel() noexcept { return m.noAudioLabel; }
    juce::ComponentAnimator& layoutAnimator() noexcept { return m.layoutAnimator; }
    MessageDialog& messageDialog() noexcept { return m.messageDialog; }
    LevelMeterPanel& levelMeterPanel() noexcept { return m.levelMeterPanel; }
    CollectionsComponent& collectionsComponent() noexcept { return m.collectionsComponent; }
    DockPanel& leftDockPanel() noexcept { return m.leftDockPanel; }
    DockPanel& rightDockPanel() noexcept { return m.rightDockPanel; }
    ImportComponent& importComponent() noexcept { return m.importComponent; }
    ExportComponent& exportComponent() noexcept { return m.exportComponent; }
    SendTipPopup& sendTipPopup() noexcept { return m.sendTipPopup; }
    HelpInfoComponent& helpInfoComponent() noexcept { return m.helpInfoComponent; }

    /** The layout's sizes: the dock columns' widths and the waveform area's
        height (restored from the settings, stored when dragged). */
    int& leftDockWidth() noexcept { return m.leftDockWidth; }
    int& rightDockWidth() noexcept { return m.rightDockWidth; }
    int& waveformHeight() noexcept { return m.waveformHeight; }

private:
    struct Members
    {
        Members (ControllerServices& services, Owner& owner);

        LoadingComponent loadingComponent;
        PanelPlacemat panelPlacemat;
        /** Its focus moves through the main window's order (search box, results, tree). */
        SearchField searchField;
        juce::ImageButton clearSearchButton;
        TransportComponent transportComponent;
        ResultsComponent resultsComponent;
        SeparatorComponent leftSeparator { false };
        SeparatorComponent rightSeparator { false };
        SeparatorComponent waveformSeparator { true };
        MetaDataComponent metaDataComponent;
        int leftDockWidth = 300;
        int rightDockWidth = 300;
        int waveformHeight = 400;
        ColouredButton collectionsButton { {} };
        ColouredButton filtersButton { {} };
        ColouredButton fileInfoButton { {} };
        ColouredButton helpButton { {} };
        ColouredButton importButton { {} };
        AccountPanel accountPanel;
        StatusBar statusBar;
        AboutComponent aboutComponent;
        Icon sumToMonoIcon { "icons/Sum_To_Mono_Icon.svg", 0x2000056 };
        ColouredButton sumToMonoButton { "Mono" };
        ColouredLabel channelLabel { {}, 0x2000126 };
        ChannelPicker channelPicker;
        juce::Label noAudioLabel;
        juce::ComponentAnimator layoutAnimator;
        MessageDialog messageDialog;
        LevelMeterPanel levelMeterPanel;
        CollectionsComponent collectionsComponent;
        DockPanel leftDockPanel;
        DockPanel rightDockPanel;
        ImportComponent importComponent;
        ExportComponent exportComponent;
        SendTipPopup sendTipPopup;
        HelpInfoComponent helpInfoComponent;
    };
    Owner owner;
    Members m;

    JUCE_DECLARE_NON_COPYABLE (ControllerView)
};
