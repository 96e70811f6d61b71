#pragma once

#include "DockMessageListener.h"

#include "ColouredButton.h"
#include "ColouredLabel.h"
#include "Icon.h"

#include <map>
#include <memory>

/** The strip at the top of a dockable panel: icon, title and the buttons
    that ask for another placement ("float" when docked; "dockLeft" and
    "dockRight" when floating). Clicks on its own area pass through to the
    component behind it, so a floating window is dragged by its title. */
class DockableTitleBar : public juce::Component, private juce::Button::Listener
{
public:
    enum DockedState
    {
        Docked = 0,
        Floating = 1
    };

    explicit DockableTitleBar (DockedState state);
    ~DockableTitleBar() override;

    void setTitle (const juce::String& title);
    juce::String getTitle() const { return titleLabel.getText(); }
    void setIcon (const juce::String& path);
    void setButtonEnabled (const juce::String& id, bool enabled);
    juce::Button* getButton (const juce::String& id) const;
    Icon* getIcon() const { return icon.get(); }
    juce::Label& getTitleLabel() { return titleLabel; }

    void addListener (DockMessageListener* listener);
    void removeListener (DockMessageListener* listener) { listeners.remove (listener); }

    void resized() override;

private:
    void buttonClicked (juce::Button* button) override;

    ColouredLabel titleLabel;
    DockedState dockedState;
    std::map<juce::String, std::unique_ptr<ColouredButton>> buttons;
    std::unique_ptr<Icon> icon;
    juce::ListenerList<DockMessageListener> listeners;
};
