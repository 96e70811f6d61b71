/*
 * Collects paths from a drop or from the file chooser and passes both on through addFilesCallback.
 * Dragging over the page swaps the two drag icons, and a finished drop is also reported to the
 * drag listener found among the ancestors. The chooser runs asynchronously, so its result comes
 * back through a callback that has to cope with the page being gone.
 */
#include "ImportTargetComponent.h"

#include <Options.h>

ImportTargetComponent::ImportTargetComponent()
{
    dragTarget.idleIcon.setVisible (true);
    dragTarget.hoverIcon.setVisible (false);
    captionLabel.text = "Drag and drop files or folders here, or directly to a collection.";
    captionLabel.justification = juce::Justification::centred;
    captionLabel.maximumLines = 2;
    captionLabel.font = juce::Font (24.0f);
    browseButton.addListener (this);
    addAndMakeVisible (dragTarget);
    addAndMakeVisible (captionLabel);
    addAndMakeVisible (browseButton);
}

ImportTargetComponent::~ImportTargetComponent() = default;

void ImportTargetComponent::resized()
{
    // The block is 440 high, from the top of the drag area to the bottom of the button (412 + 28).
    // On a 600 x 500 page x is 141 and y is 30, which puts the button at 249, 442.
    const int x = (int) std::floor ((getWidth() - 317) / 2.0), y = (int) std::floor ((getHeight() - 440) / 2.0);
    dragTarget.setBounds (x, y, 317, 317);
    captionLabel.setBounds (x, y + 337, 317, 60);
    browseButton.setBounds (x + 108, y + 412, 100, 28);
}

void ImportTargetComponent::showHighlight (bool highlighted)
{
    dragTarget.idleIcon.setVisible (! highlighted);
    dragTarget.hoverIcon.setVisible (highlighted);
}

void ImportTargetComponent::transparentFileDragEnter (const juce::StringArray&, int, int)
{
    showHighlight (true);
}

void ImportTargetComponent::transparentFileDragExit (const juce::StringArray&)
{
    showHighlight (false);
}

void ImportTargetComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    addFilesCallback (files);
    showHighlight (false);
    // The listener hears of the drop as well; ImportFileDragHandler, for one, clears its
    // panelShown flag on this call.
    getFileDragListener()->filesDropped (files, x, y);
}

TransparentFileDragAndDropListener* ImportTargetComponent::getFileDragListener()
{
    // The search starts at the parent because this page is such a target itself: finding itself
    // would call this method again without end.
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (auto* target = dynamic_cast<TransparentFileDragAndDropTarget*> (parent))
            if (auto* listener = target->getFileDragListener())
                return listener;
    return &noListener;
}

juce::File ImportTargetComponent::startFolder()
{
    const auto last = Options::readStringOption (lastFolderKey, {});
    if (juce::File::isAbsolutePath (last) && juce::File (last).isDirectory())
        return juce::File (last);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void ImportTargetComponent::buttonClicked (juce::Button* button)
{
    if (button != &browseButton)
        return;
    juce::Component::SafePointer<ImportTargetComponent> self (this);
    // The chooser covers the caption but for its ends, which would show as
    // stray characters beside it ("," of "... folders here,"): the caption
    // is hidden while it is open.
    captionLabel.setVisible (false);
    // Cancelling arrives as an empty list: the caption comes back, but addFilesCallback is not
    // called.
    auto deliver = [self] (const juce::StringArray& paths) {
        auto* page = self.getComponent();
        if (page == nullptr)
            return;
        page->captionLabel.setVisible (true);
        if (! paths.isEmpty())
            page->addFilesCallback (paths);
    };
    if (chooseFiles)
    {
        chooseFiles (deliver);
        return;
    }
    // launchAsync() returns at once, so the chooser is held in a member to stay alive until its
    // callback runs.
    chooser = std::make_unique<juce::FileChooser> ("Select files or folders to import", startFolder(), juce::String(), true);
    chooser->launchAsync (29, [deliver] (const juce::FileChooser& fc) {
        juce::StringArray paths;
        for (const auto& result : fc.getResults())
            paths.add (result.getFullPathName());
        // Stores the parent of the first result: choosing /home/me/sounds/a.wav stores
        // /home/me/sounds, while choosing the folder /home/me/sounds stores /home/me. A cancelled
        // dialog keeps the earlier folder.
        if (! paths.isEmpty())
            Options::getInstance()->writeStringOption (lastFolderKey, fc.getResult().getParentDirectory().getFullPathName());
        deliver (paths);
    });
}
