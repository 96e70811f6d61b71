#pragma once

#include "ColouredButton.h"
#include "LoadingBar.h"
#include "MessageDialog.h"
#include "PseudoModalPresenter.h"
#include "SvgImageProvider.h"

#include <functional>

/** The full-window screen shown while the application starts and again while
    it quits: background art, logo and version, a tagline, and either the
    progress panel (loading bar and a line of text) or the sign-in panel.
    Dragging anywhere moves the window; Ctrl+',' opens the preferences. It is
    shown over the main window through its own presenter. */
class LoadingComponent : public juce::Component,
                         public juce::Button::Listener
{
public:
    LoadingComponent();
    ~LoadingComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void buttonClicked (juce::Button* button) override;

    void showLogin();
    void hideLogin();
    void hideAnimated();

    /** Opens the sign-in page in the browser; false when it cannot be
        opened. Installed by the owner (the account's sign-in). */
    std::function<bool()> launchSignIn = [] { return false; };
    /** Shows the preferences window (Cmd+,); installed by the owner. */
    std::function<void()> showPreferences;

    /** For when no browser could be opened: a dialog with the sign-in
        page's address and a button that copies it to the clipboard. */
    void showSignInAddress (const juce::String& address);

    static constexpr int panelAnimationMs = 2000;
    static constexpr int fadeMs = 300;
    static constexpr int addressDialogWidth = 460;
    static constexpr int addressDialogHeight = 220;

    SvgImageProvider backgroundArt { "bg-h.svg" };
    juce::Image logo;
    juce::Component loginPanel;
    juce::Component progressPanel;
    ColouredButton loginButton { "Sign In / Create Account" };
    LoadingBar loadingBar;
    juce::Label progressLabel;
    juce::Label taglineLabel;
    juce::Label loginInfoLabel;
    PseudoModalPresenter presenter;
    MessageDialog addressDialog;
    juce::Colour backgroundColour, artColour, versionColour;
    juce::Rectangle<int> shownBounds, belowBounds;
    juce::Rectangle<int> dragStartBounds;
    bool dragging = false;
    bool progressShowing = true;

private:
    void updatePanelRectangles();
    void animatePanel (juce::Component& panel, juce::Rectangle<int> target, float alpha);

    std::unique_ptr<juce::Drawable> artCopy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadingComponent)
};
