#pragma once

#include "HelpInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SettableHelpInfoClient;

/** The desktop-wide mouse listener behind the Help panel. It notices when the
    pointer enters or leaves a help carrier (a component that is also a
    SettableHelpInfoClient, or one below such a component) and publishes the
    carrier's texts in currentHelpInfo; half a second after the pointer left
    the shown element the default help-panel text comes back. Each change is
    sent synchronously to the change listeners (the help panel).

    Register it with juce::Desktop::addGlobalMouseListener and remove it from
    there before destroying it. Message thread only. */
class HelpInfoHandler : public juce::MouseListener,
                        public juce::ChangeBroadcaster,
                        public juce::Timer
{
public:
    HelpInfoHandler();
    ~HelpInfoHandler() override;

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void timerCallback() override;

    /** The carrier of `component`: itself when it carries help, else the
        nearest parent that does, up to its top-level window; null when none. */
    static SettableHelpInfoClient* findHelpCarrier (juce::Component* component);

    /** Where the handler asks which component is under the pointer; the
        desktop's main mouse source unless replaced (tests drive it). */
    std::function<juce::Component*()> componentUnderPointer;

    /** How long after leaving the shown element the default text returns. */
    static constexpr int returnDelayMs = 500;

    HelpInfo currentHelpInfo;

private:
    void show (const HelpInfo& info);

    juce::String exitedHelpId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpInfoHandler)
};
