#pragma once

#include "Checkbox.h"
#include "ColouredButton.h"
#include "ColouredLabel.h"

#include <functional>

/** The content of the repair dialog: its message, the two boxes choosing
    what to repair and one of three buttons (start, finished, shutdown) for
    the state it is in. The buttons call the three closures. */
class DatabaseRepairDialog : public juce::Component,
                             public juce::Button::Listener
{
public:
    enum class State
    {
        ready,
        finished,
        failed
    };

    DatabaseRepairDialog();
    ~DatabaseRepairDialog() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;

    /** Shows the button of the state and lays the dialog out again. */
    void setState (State newState);
    State getState() const noexcept { return state; }

    static juce::String initialMessage();

    /** Full path of the backup the last run made; empty until one was made. */
    juce::String backupPath;
    ColouredLabel messageLabel { initialMessage(), 0x2000126 };
    Checkbox myCollectionsBox { "Repair 'My Collections'" };
    Checkbox systemCollectionsBox { "Repair 'System Collections'" };
    ColouredButton startButton { "Start Repair" };
    ColouredButton finishedButton { "Finished!" };
    ColouredButton shutdownButton { "Shutdown" };

    std::function<void()> startRepairCallback = [] {};
    std::function<void()> confirmRepairCallback = [] {};
    std::function<void()> repairErrorCallback = [] {};

private:
    State state = State::ready;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DatabaseRepairDialog)
};
