#pragma once

#include "ColouredButton.h"
#include "ColouredLabel.h"
#include "ExportButton.h"
#include "ExportController.h"
#include "ExportDragAndDropContent.h"
#include "LocationSelectPopup.h"
#include "MessageDialog.h"
#include "SettableHelpInfoClient.h"

/** The Send bar: the "Send to" caption, the target button that opens the
    Send To menu and the Send button. While its own export runs it shows the
    clip-prepare dialog with the progress; a Drag & Drop send then offers the
    drag handle in a second dialog. */
class ExportComponent : public juce::Component,
                        public juce::Button::Listener,
                        public juce::ChangeListener,
                        public ExportController::Listener,
                        public SettableHelpInfoClient
{
public:
    explicit ExportComponent (ExportController* controller);
    ~ExportComponent() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void updateLocation();
    void showClipPrepareDialog();

    void exportStarted (bool cloud) override;
    void exportProgressUpdated (float overall, float stage) override;
    void exportFailedWithError (ExportController::ErrorType type, int code) override;
    void exportCompleted (juce::StringArray files) override;
    void exportCanceled() override;
    void exportEnabled (bool enabled) override;

    /** The percentage text of a progress value: the nearest integer (halves
        to even) and "%". */
    static juce::String percentText (float overall);

    /** Opens the Send To menu over the target button (window coordinates);
        the menu's own presenter by default, replaced by tests. */
    std::function<void (juce::Rectangle<int> buttonInWindow)> showMenu;

    /** Shows a dialog (MessageDialog::showAnimated); tests record it. */
    std::function<void (MessageDialog&, int, int)> presentDialog;

    ExportController* exportController;
    ColouredLabel caption { "Send to", 0x2000057 };
    ColouredButton sendButton;
    ExportButton targetButton { false };
    LocationSelectPopup menu;
    MessageDialog clipPrepareDialog;
    ExportDragAndDropContent dragContent;
    MessageDialog dragAndDropDialog;
    bool enabled = true;
    juce::String percentage;
    double fraction = 0.0;

private:
    void showProgress();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportComponent)
};
