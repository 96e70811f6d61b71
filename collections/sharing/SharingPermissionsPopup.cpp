/*
 * Turns clicks in the permission box into calls of three callbacks, leaving what they do to their
 * owner. A level is reported at once and leaves the box open, removal reports and closes, and a
 * transfer first swaps its button for a confirmation section. The visibility of transferButton and
 * confirmSection is the state of that step: resized reads it, so each swap is followed by a
 * layout. Callers set the callbacks and ticks before showing the box.
 */
#include "SharingPermissionsPopup.h"

#include <MessageDialog.h>

SharingPermissionsPopup::SharingPermissionsPopup()
{
    addAndMakeVisible (levelsSection);

    for (auto* box : { &adminCheckbox, &editorCheckbox, &viewerCheckbox })
    {
        // One radio group under one parent keeps at most one level ticked, since ticking a box
        // unticks its siblings.
        box->setRadioGroupId (1);
        box->setClickingTogglesState (true);
        box->addListener (this);
        levelsSection.addAndMakeVisible (box);
    }

    // The last value is the line limit and has to fit the heights in resized, which gives 16 per
    // line: 32 for the two-line texts and 16 for the editor's.
    const std::tuple<MultilineLabel*, const char*, int> descriptions[] = {
        { &adminDescription, "Can modify properties & metadata, but can not delete this collection.", 2 },
        { &editorDescription, "Can add & remove sounds.", 1 },
        { &viewerDescription, "Read-only. Can't add or remove sounds.", 2 },
    };
    for (const auto& [label, text, lines] : descriptions)
    {
        label->text = text;
        label->font = juce::Font (13.0f);
        label->overrideColour (0x2000006);
        label->maximumLines = lines;
        // The label takes clicks itself, and the listener below passes them to mouseDown of the
        // popup.
        label->setInterceptsMouseClicks (true, false);
        label->addMouseListener (this, false);
        levelsSection.addAndMakeVisible (label);
    }

    for (auto* separator : { &levelsSeparator, &transferSeparator, &removeSeparator })
    {
        separator->setBackgroundDefaultColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        addAndMakeVisible (separator);
    }

    for (auto* button : { &transferButton, &removeButton })
    {
        button->overrideBackgroundColour (0x2000042, ColouredButton::All);
        button->setButtonType ("export");
        button->setJustification (juce::Justification::centredLeft);
        button->addListener (this);
        addAndMakeVisible (button);
    }

    confirmTitle.text = "Transfer Ownership?";
    confirmMessage.text = "Are you sure that you want to transfer the ownership of this collection? This can not be undone by yourself.";
    confirmMessage.overrideColour (0x2000014);
    confirmMessage.maximumLines = 4;
    confirmMessage.font = juce::Font (14.0f);
    confirmSection.addAndMakeVisible (confirmTitle);
    confirmSection.addAndMakeVisible (confirmMessage);

    confirmTransferButton.overrideBackgroundColour (0x2000008, ColouredButton::All);
    confirmTransferButton.overrideContentColour (0x2000001, ColouredButton::All);
    confirmTransferButton.setButtonType ("MessageDialog");
    confirmCancelButton.overrideBackgroundColour (0x2000151, ColouredButton::All);
    confirmCancelButton.overrideContentColour (0x2000005, ColouredButton::All);
    confirmCancelButton.setButtonType ("MessageDialog");
    for (auto* button : { &confirmTransferButton, &confirmCancelButton })
    {
        button->addListener (this);
        confirmSection.addAndMakeVisible (button);
    }
    // Hidden until a transfer is requested. Setting the size comes last, so the first layout finds
    // the children in place.
    addChildComponent (confirmSection);
    setSize (width, height);
}

// Undoes the listener registrations from the constructor while the labels still exist.
SharingPermissionsPopup::~SharingPermissionsPopup()
{
    for (auto* label : { &adminDescription, &editorDescription, &viewerDescription })
        label->removeMouseListener (this);
}

void SharingPermissionsPopup::close()
{
    presenter.hide();
}

void SharingPermissionsPopup::buttonClicked (juce::Button* button)
{
    const std::pair<Checkbox*, CollectionInfoFields::AccessPermission> levels[] = {
        { &adminCheckbox, CollectionInfoFields::admin },
        { &editorCheckbox, CollectionInfoFields::writer },
        { &viewerCheckbox, CollectionInfoFields::reader },
    };
    for (const auto& [box, level] : levels)
        if (button == box)
        {
            // A box that is unticked because another one was chosen can report here as well. Going
            // from Viewer to Admin, the Viewer report is dropped and only admin is passed on.
            if (box->getToggleState())
                onChangePermissions (level);
            return;
        }

    if (button == &removeButton)
    {
        // The callback runs before the popup is hidden, so the owner acts while the box is still
        // up.
        onRemoveAccess();
        close();
    }
    else if (button == &transferButton)
    {
        // Nothing is transferred yet: this only opens the confirmation and grows the box from 308
        // to 409 to make room for it.
        transferButton.setVisible (false);
        confirmSection.setVisible (true);
        setSize (getWidth(), confirmHeight);
        // setSize lays out only when the size really changes, so the swapped sections are placed
        // by an explicit call.
        resized();
    }
    else if (button == &confirmTransferButton)
    {
        onTransferOwnership();
        close();
        // Puts the first step back for the next show. The height is left alone here; the sharing
        // page passes the normal width and height when it shows the popup.
        transferButton.setVisible (true);
        confirmSection.setVisible (false);
    }
    else if (button == &confirmCancelButton)
    {
        // The confirmation can only be reached through transferButton, so showing it again is
        // right even though the team default hides it.
        transferButton.setVisible (true);
        confirmSection.setVisible (false);
        setSize (getWidth(), height);
        resized();
    }
}

// The listener also receives presses on the popup itself; originalComponent tells which component
// was hit, and anything but a description is ignored.
void SharingPermissionsPopup::mouseDown (const juce::MouseEvent& e)
{
    descriptionPressed (e.originalComponent);
}

void SharingPermissionsPopup::descriptionPressed (juce::Component* description)
{
    const std::pair<MultilineLabel*, Checkbox*> pairs[] = {
        { &adminDescription, &adminCheckbox },
        { &editorDescription, &editorCheckbox },
        { &viewerDescription, &viewerCheckbox },
    };
    // The synchronous notification makes buttonClicked run before this call returns, so ticking a
    // box this way reports its level immediately.
    for (const auto& [label, box] : pairs)
        if (description == label)
            box->setToggleState (! box->getToggleState(), juce::sendNotificationSync);
}

void SharingPermissionsPopup::paint (juce::Graphics& g)
{
    // A look and feel without the message dialog methods gets a plain fill in the same background
    // colour.
    if (auto* methods = dynamic_cast<MessageDialog::LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawMessageDialogBackground (g, getWidth(), getHeight(), findColour (0x2000149), findColour (0x2000150));
    else
        g.fillAll (findColour (0x2000149));
}

// Passes on the look and feel that the sharing page gives this popup, as the presenter is a
// separate object.
void SharingPermissionsPopup::lookAndFeelChanged()
{
    presenter.setLookAndFeel (&getLookAndFeel());
}

void SharingPermissionsPopup::resized()
{
    auto area = getLocalBounds();
    // Each cut is limited to the height that is left, so a box that is too small ends with empty
    // bands rather than negative ones.
    const auto cut = [] (juce::Rectangle<int>& r, int h) { return r.removeFromTop (juce::jmin (h, r.getHeight())); };
    cut (area, 16);
    area.removeFromBottom (juce::jmin (16, area.getHeight()));

    if (levelsSection.isVisible())
    {
        // The three levels use 16 + 32 + 13 + 16 + 16 + 13 + 16 + 32 = 154 of the 168, which
        // leaves 14 above the separator.
        levelsSection.setBounds (cut (area, 168));
        auto inner = levelsSection.getLocalBounds().reduced (16, 0);
        adminCheckbox.setBounds (cut (inner, 16));
        adminDescription.setBounds (cut (inner, 32));
        cut (inner, 13);
        editorCheckbox.setBounds (cut (inner, 16));
        editorDescription.setBounds (cut (inner, 16));
        cut (inner, 13);
        viewerCheckbox.setBounds (cut (inner, 16));
        viewerDescription.setBounds (cut (inner, 32));
        levelsSeparator.setBounds (cut (area, 1));
    }

    // The confirmation and the transfer button share one slot. When neither is visible, as for the
    // team default, no height is taken and the remove button moves up.
    if (confirmSection.isVisible())
    {
        confirmSection.setBounds (cut (area, 142).withTrimmedLeft (16));
        auto inner = confirmSection.getLocalBounds();
        cut (inner, 13);
        confirmTitle.setBounds (cut (inner, 14));
        cut (inner, 8);
        confirmMessage.setBounds (cut (inner, 62));
        cut (inner, 8);
        auto line = cut (inner, 24);
        // Cancel comes first from the left: 67 + 10 + 81 = 158, which fits the 206 left of a width
        // of 222 after the 16 trimmed off.
        confirmCancelButton.setBounds (line.removeFromLeft (juce::jmin (67, line.getWidth())));
        line.removeFromLeft (juce::jmin (10, line.getWidth()));
        confirmTransferButton.setBounds (line.removeFromLeft (juce::jmin (81, line.getWidth())));
    }
    else if (transferButton.isVisible())
    {
        transferButton.setBounds (cut (area, 40).reduced (16, 0));
    }
    transferSeparator.setBounds (cut (area, 1));
    if (removeButton.isVisible())
        removeButton.setBounds (cut (area, 40).reduced (16, 0));
    removeSeparator.setBounds (cut (area, 1));
}
