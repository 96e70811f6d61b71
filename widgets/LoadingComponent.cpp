/*
 * Covers the main window during start-up and quitting, and swaps a progress panel with a sign-in
 * panel. showLogin() and hideLogin() slide one panel into shownBounds and the other below it,
 * recording in progressShowing which one is up; resized() uses the same flag and rectangles when
 * no animation is running. The sign-in button and the preferences key call functions the owner
 * installs. hideAnimated() fades the whole screen out through its presenter.
 */
#include "LoadingComponent.h"

#include "Fonts.h"
#include "ResourceUtilities.h"
#include "VersionUtilities.h"

LoadingComponent::LoadingComponent()
{
    const auto logoFile = ResourceUtilities::getImagesFolder().getChildFile ("bg-logo.png");
    if (logoFile.existsAsFile())
        logo = juce::ImageFileFormat::loadFrom (logoFile);

    backgroundColour = findColour (0x2000157);
    artColour = findColour (0x2000158);
    versionColour = findColour (0x2000159);

    loginPanel.setSize (248, 200);
    // Progress is shown first (progressShowing starts true), so the sign-in panel waits
    // transparent until showLogin() fades it in.
    loginPanel.setAlpha (0.0f);
    progressPanel.setSize (248, 200);

    loginButton.setButtonType ("LoginButton");
    loginButton.setTitle ("Sign in to Harkwell");
    loginButton.setDescription ("Launch default browser to sign into Harkwell via Holtmark...");
    loginButton.overrideBackgroundColour (0x2000152, ColouredButton::All);
    loginButton.overrideContentColour (0x2000001, ColouredButton::All);
    loginButton.addListener (this);

    const auto dimWhite = juce::Colours::white.withAlpha ((juce::uint8) 0xe6);
    progressLabel.setText ("Just a sec... We're preparing Harkwell", juce::dontSendNotification);
    progressLabel.setFont (Fonts::regular());
    progressLabel.setColour (juce::Label::textColourId, dimWhite);
    progressLabel.setJustificationType (juce::Justification::left);

    taglineLabel.setText ("Every Sound Within Reach", juce::dontSendNotification);
    taglineLabel.setFont (Fonts::baseMedium().withHeight (44.0f).withHorizontalScale (1.1f));
    taglineLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    taglineLabel.setJustificationType (juce::Justification::left);

    loginInfoLabel.setText ("We will take you to your browser to sign into Holtmark, then bring you back here.", juce::dontSendNotification);
    loginInfoLabel.setFont (Fonts::regular());
    loginInfoLabel.setColour (juce::Label::textColourId, dimWhite);
    loginInfoLabel.setJustificationType (juce::Justification::left);

    loginPanel.addAndMakeVisible (loginButton);
    loginPanel.addAndMakeVisible (loginInfoLabel);
    progressPanel.addAndMakeVisible (loadingBar);
    progressPanel.addAndMakeVisible (progressLabel);
    addAndMakeVisible (loginPanel);
    addAndMakeVisible (progressPanel);
    addAndMakeVisible (taglineLabel);

    presenter.fadeOutTime = fadeMs;
    // Only the start-up (or the quit) takes this screen away: Escape or a
    // click must never uncover the main window before sign-in.
    presenter.dismissable = false;
    setWantsKeyboardFocus (true);
    loadingBar.getAnimation().startAnimation();
}

LoadingComponent::~LoadingComponent()
{
    loginButton.removeListener (this);
    // The desktop's animator is shared and may still be moving the panels, which are members about
    // to go. Passing false stops them where they are instead of jumping to the target.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&loginPanel, false);
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&progressPanel, false);
}

void LoadingComponent::updatePanelRectangles()
{
    // At height 800 the shown panel starts at y 418, just under the middle, and the other rests
    // its full height lower at 618.
    const int y0 = (int) ((getHeight() + 36) / 2);
    shownBounds = { 80, y0, 248, 200 };
    belowBounds = { 80, y0 + 200, 248, 200 };
}

void LoadingComponent::resized()
{
    if (auto* window = PseudoModalPresenter::findTopLevelWindow())
    {
        // The screen takes the size of the top-level window, whatever bounds it was given.
        // setSize() comes back into resized() when the size changes; the second pass finds it
        // equal and goes no deeper.
        presenter.setBounds (0, 0, window->getWidth(), window->getHeight());
        setSize (presenter.getWidth(), presenter.getHeight());
    }

    updatePanelRectangles();
    taglineLabel.setBounds (80, shownBounds.getY() - 136, 496, 100);

    // A layout during a slide would make the panels jump, so they are left alone while the shared
    // animator is moving anything at all. The tagline is already placed by then.
    if (juce::Desktop::getInstance().getAnimator().isAnimating() || ! isShowing())
        return;

    loginButton.setBounds (0, 0, 212, 45);
    loginInfoLabel.setBounds (0, loginButton.getBottom() + 18, 248, 36);
    loadingBar.setBounds (0, 0, 248, 10);
    progressLabel.setBounds (0, loadingBar.getBottom() + 18, 248, 36);
    (progressShowing ? progressPanel : loginPanel).setBounds (shownBounds);
    (progressShowing ? loginPanel : progressPanel).setBounds (belowBounds);
}

void LoadingComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (backgroundColour);

    if (backgroundArt.drawable != nullptr)
    {
        artCopy = backgroundArt.createRecolouredCopy (artColour);
        artCopy->drawWithin (g, juce::Rectangle<float> ((float) (W - H), 0.05f * (float) H, 1.2f * (float) H, (float) H),
                             juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::yTop | juce::RectanglePlacement::xLeft,
                             0.8f);
    }

    const int taglineTop = taglineLabel.getY();
    // Without a logo both sizes are 0 and the version text moves to x 86. A 200 x 60 logo with the
    // tagline at y 282 is drawn at y 186, and the version at (286, 206), 6 px to its right.
    const int logoWidth = logo.isValid() ? logo.getWidth() : 0;
    const int logoHeight = logo.isValid() ? logo.getHeight() : 0;
    if (logo.isValid())
        g.drawImageAt (logo, 80, taglineTop - logoHeight - 36);

    g.setFont (Fonts::regular());
    g.setColour (versionColour.withAlpha ((juce::uint8) 0xbf));
    g.drawText ("v" + VersionUtilities::getVersionString(), 86 + logoWidth, taglineTop - logoHeight - 16, 100, 14,
                juce::Justification::topLeft, true);
}

void LoadingComponent::mouseDown (const juce::MouseEvent&)
{
    if (auto* peer = getPeer())
    {
        dragStartBounds = peer->getBounds();
        dragging = true;
    }
}

void LoadingComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    if (auto* peer = getPeer())
    {
        // Screen positions are used because the window moves under the pointer; positions relative
        // to it would shift with each move.
        const auto offset = e.getScreenPosition() - e.getMouseDownScreenPosition();
        peer->setBounds (dragStartBounds.translated (offset.x, offset.y), false);
    }
}

void LoadingComponent::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

bool LoadingComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress (',', juce::ModifierKeys::commandModifier, 0))
        if (showPreferences)
            showPreferences();
    return false;
}

void LoadingComponent::buttonClicked (juce::Button* button)
{
    if (button != &loginButton)
        return;
    if (! (launchSignIn && launchSignIn()))
        loginInfoLabel.setText ("Login expired. Please connect and log in again to acquire a new key.", juce::sendNotificationAsync);
}

void LoadingComponent::showSignInAddress (const juce::String& address)
{
    MessageDialog::Options options;
    options.title = "Your web browser could not be opened";
    options.message = "To sign in to Holtmark, open this address in a web browser:\n\n" + address;
    // The address is captured by value, since the button is clicked after this call has returned.
    options = options.withConfirmButton ("Copy Address", [address] { juce::SystemClipboard::copyTextToClipboard (address); });
    addressDialog.setupDialog (options);
    addressDialog.showAnimated (addressDialogWidth, addressDialogHeight);
}

void LoadingComponent::animatePanel (juce::Component& panel, juce::Rectangle<int> target, float alpha)
{
    // No proxy is used, so the real panel moves and fades; the speeds 1.0 and 0.0 make it slow
    // down to a stop.
    juce::Desktop::getInstance().getAnimator().animateComponent (&panel, target, alpha, panelAnimationMs, false, 1.0, 0.0);
}

void LoadingComponent::showLogin()
{
    animatePanel (progressPanel, belowBounds, 0.0f);
    animatePanel (loginPanel, shownBounds, 1.0f);
    progressShowing = false;
}

void LoadingComponent::hideLogin()
{
    // A repeated call would restart the slide. The flag starts true, so a call before the first
    // showLogin() does nothing either.
    if (progressShowing)
        return;
    animatePanel (loginPanel, belowBounds, 0.0f);
    animatePanel (progressPanel, shownBounds, 1.0f);
    progressShowing = true;
}

void LoadingComponent::hideAnimated()
{
    presenter.hiding = true;
    // The presenter is made invisible right below, so the fade is done by a proxy image of it,
    // which goes on after this call returns.
    if (presenter.fadeOutTime > 0 && presenter.isShowing())
        presenter.animator.animateComponent (&presenter, presenter.getBounds(), 0.0f, presenter.fadeOutTime, true, 1.0, 1.0);
    presenter.setVisible (false);
}
