#pragma once

#include <Checkbox.h>
#include <ColouredButton.h>
#include <MultilineLabel.h>
#include <PseudoModalPresenter.h>
#include <RectangleContainer.h>
#include <collections/RecordConstants.h>

#include <functional>

/** The box in which the user picks a member's level, removes the member's
    access or hands the collection over (with a confirmation step). It knows
    no member: the sharing page sets its three callbacks before each show. */
class SharingPermissionsPopup : public juce::Component,
                                public juce::Button::Listener
{
public:
    static constexpr int width = 222, height = 308, confirmHeight = 409;

    SharingPermissionsPopup();
    ~SharingPermissionsPopup() override;

    void buttonClicked (juce::Button*) override;
    void mouseDown (const juce::MouseEvent&) override;
    /** A press on a level's description toggles its check box, with the
        effect of a click on the box. */
    void descriptionPressed (juce::Component* description);
    void paint (juce::Graphics&) override;
    void lookAndFeelChanged() override;
    void resized() override;

    /** Hides the popup through the presenter (fading when it has a fade). */
    void close();

    std::function<void()> onTransferOwnership = [] {};
    std::function<void()> onRemoveAccess = [] {};
    std::function<void (CollectionInfoFields::AccessPermission)> onChangePermissions = [] (CollectionInfoFields::AccessPermission) {};

    PseudoModalPresenter presenter;
    juce::Component levelsSection;
    Checkbox adminCheckbox { "Admin" };
    MultilineLabel adminDescription;
    Checkbox editorCheckbox { "Editor" };
    MultilineLabel editorDescription;
    Checkbox viewerCheckbox { "Viewer" };
    MultilineLabel viewerDescription;
    RectangleContainer levelsSeparator;
    ColouredButton transferButton { "Transfer Ownership" };
    juce::Component confirmSection;
    MultilineLabel confirmTitle, confirmMessage;
    ColouredButton confirmTransferButton { "TRANSFER" };
    ColouredButton confirmCancelButton { "CANCEL" };
    RectangleContainer transferSeparator;
    ColouredButton removeButton { "Remove Access" };
    RectangleContainer removeSeparator;

private:
    JUCE_DECLARE_NON_COPYABLE (SharingPermissionsPopup)
};
