#pragma once

#include "ColouredLabel.h"
#include "ExportButton.h"
#include "Icon.h"
#include "LocationAreas.h"
#include "PseudoModalPresenter.h"
#include "SettableHelpInfoClient.h"

class ExportController;

/** One target row of the Send To menu; a click makes it the current target. */
class LocationPopupItem : public juce::Component, public juce::ChangeListener
{
public:
    LocationPopupItem (ExportController* controller, const juce::String& name, const juce::String& iconPath, int colourId,
                       const juce::String& subtitle, int iconSize);
    ~LocationPopupItem() override;

    bool isSelected() const;
    void mouseUp (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    ExportController* controller;
    Icon icon;
    ColouredLabel titleLabel, subtitleLabel;
    int iconSize;
    int colourId;
};

/** The Send To menu: the six targets on the left, the current target's
    settings on the right, a tab at the lower right that lies over the Send
    bar's target button. Shown through its own overlay presenter. */
class LocationSelectPopup : public juce::Component,
                            public juce::Button::Listener,
                            public juce::ChangeListener,
                            public SettableHelpInfoClient
{
public:
    explicit LocationSelectPopup (ExportController* controller);
    ~LocationSelectPopup() override;

    void updateSelectedLocation();
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Shows the menu so that its tab lies over a target button given in
        the main window's coordinates. */
    void showOver (juce::Rectangle<int> button);

    static void addBackgroundPath (juce::Rectangle<int> r, juce::Path& path, bool close, int tabHeight);
    static void addTabPath (juce::Rectangle<int> r, int tabWidth, juce::Path& path, bool newSubPath, int tabHeight);

    ExportController* controller;
    std::vector<LocationPopupItem*> rows;
    LocationPopupItem proTools, mediaComposer, premiere, reaper, dragDrop, folder;
    LocationFileArea fileArea;
    LocationLengthArea lengthArea;
    LocationPathArea pathArea;
    LocationCheckArea binArea;
    LocationCheckArea qualityArea;
    LocationAutoHideDragArea dragArea;
    LocationCheckArea focusArea;
    RectangleContainer divider;
    ExportButton tabButton { true };
    juce::Image shadowImage;
    int currentColourId = 0x2000131;
    PseudoModalPresenter presenter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocationSelectPopup)
};
