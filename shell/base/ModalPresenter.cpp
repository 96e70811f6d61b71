#include "ModalPresenter.h"

#include "FirstFrame.h"

ModalPresenter::ModalPresenter()
{
    setVisible (false);
    animator.addChangeListener (this);
}

ModalPresenter::~ModalPresenter()
{
    close();
    animator.removeChangeListener (this);
}

void ModalPresenter::showAnimated (juce::Component* component, int width, int height)
{
    closeExistingModals();

    content = component;
    if (content != nullptr)
        addAndMakeVisible (content);

    setSize (width, height);

    juce::DialogWindow::LaunchOptions options;
    options.content.setNonOwned (this);
    options.dialogTitle = {};
    options.dialogBackgroundColour = juce::Colours::transparentBlack;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    options.escapeKeyTriggersCloseButton = true;
    options.componentToCentreAround = juce::TopLevelWindow::getTopLevelWindow (0);

    if (auto* dialog = options.launchAsync())
    {
        dialog->setResizeLimits (width, height, width, height);
        dialog->setTitleBarHeight (0);
        dialog->setSize (width, height);
        // Centred again at its final size: the launch centred it with a
        // title bar, and losing that kept its top, so it sat half a title
        // bar too high.
        dialog->centreAroundComponent (options.componentToCentreAround, width, height);
        paintFirstFrameNow (*dialog);
    }

    setVisible (false);
    setAlpha (0.0f);
    setVisible (true);
    animator.fadeIn (this, fadeInMs);
}

void ModalPresenter::hideAnimated()
{
    hiding = true;
    if (isShowing())
        animator.fadeOut (this, fadeOutMs);
    else
        setVisible (false);
}

void ModalPresenter::hideUnanimated()
{
    close();
}

void ModalPresenter::closeExistingModals()
{
    close();

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (auto* other = dynamic_cast<ModalPresenter*> (dialog->getContentComponent()))
                if (other != this)
                    other->close();
}

void ModalPresenter::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}

void ModalPresenter::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &animator && hiding && ! animator.isAnimating (this))
    {
        hiding = false;
        close();
    }
}

void ModalPresenter::close()
{
    hiding = false;

    if (animator.isAnimating (this))
        animator.cancelAllAnimations (false);

    setVisible (false);
    // The content was made visible when it was shown: hand it back hidden, so
    // that it no longer reports itself as up.
    if (content != nullptr)
        content->setVisible (false);
    removeAllChildren();
    content = nullptr;

    // Hiding the modal dialog dismisses it; the modal manager then deletes it.
    // The windows under it repaint on the X server's Expose (the queued-event
    // dispatcher sees that it is not left waiting in Xlib's queue).
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->setVisible (false);
}
