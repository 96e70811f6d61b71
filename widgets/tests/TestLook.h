/*
 * Stands in for a real skin in painting tests: a widget that uses a TestLook and is painted
 * through paintInto leaves a readable trace of which drawing methods it reached, in what order and
 * with which arguments. The overrides draw nothing; each appends one string that starts with a
 * fixed word, followed in some cases by the text, bounds or colours it was given. They all share
 * one list, which nothing here empties, so the traces of several paints follow one another until
 * the test clears it.
 */
#pragma once

#include "AccessoryPopup.h"
#include "Checkbox.h"
#include "LoadingBar.h"
#include "MessageDialog.h"
#include "MultilineLabel.h"
#include "PopoutButton.h"
#include "RectangleContainer.h"
#include "SeparatorComponent.h"
#include "Spinner.h"
#include "TextLink.h"

/** A look and feel that implements every drawing interface of the widgets
    by recording the calls, so tests can see what a component asked for. */
class TestLook : public juce::LookAndFeel_V4,
                 public Checkbox::LookAndFeelMethods,
                 public LoadingBar::LookAndFeelMethods,
                 public Spinner::LookAndFeelMethods,
                 public RectangleContainer::LookAndFeelMethods,
                 public MessageDialog::LookAndFeelMethods,
                 public SeparatorComponent::LookAndFeelMethods,
                 public PopoutButton::LookAndFeelMethods,
                 public MultilineLabel::LookAndFeelMethods,
                 public AccessoryPopup::LookAndFeelMethods,
                 public TextLink::LookAndFeelMethods
{
public:
    void drawCheckboxBackground (juce::Graphics&, Checkbox&) override { calls.add ("checkboxBackground"); }
    void drawCheckboxIcon (juce::Graphics&, Checkbox&, const juce::Path&, const juce::String&) override { calls.add ("checkboxIcon"); }
    void drawCheckboxText (juce::Graphics&, Checkbox&, const juce::String& text) override { calls.add ("checkboxText " + text); }
    void drawLoadingBarBackground (juce::Graphics&, LoadingBar&, int x, int y, int w, int h) override
    {
        /* Rectangle's toString writes x, y, width and height with single spaces, so a call with 0,
           0, 100, 8 is recorded as "barBackground 0 0 100 8". */
        calls.add ("barBackground " + juce::Rectangle<int> (x, y, w, h).toString());
    }
    void drawLoadingBar (juce::Graphics&, LoadingBar&, int x, int y, int w, int h) override
    {
        calls.add ("bar " + juce::Rectangle<int> (x, y, w, h).toString());
    }
    void drawSpinnerOuterPath (juce::Graphics&, Spinner&, const juce::Path&, juce::AffineTransform) override { calls.add ("spinnerOuter"); }
    void drawSpinnerInnerPath (juce::Graphics&, Spinner&, const juce::Path&, juce::AffineTransform) override { calls.add ("spinnerInner"); }
    void drawRectangleContainer (juce::Graphics&, RectangleContainer&, int x, int y, int w, int h, int corner) override
    {
        calls.add ("container " + juce::Rectangle<int> (x, y, w, h).toString() + " " + juce::String (corner));
    }
    void drawMessageDialogBackground (juce::Graphics&, int w, int h, juce::Colour background, juce::Colour outline) override
    {
        /* Colours are written as ARGB hex without leading zeros: opaque white gives "ffffffff",
           fully transparent black just "0". */
        calls.add ("dialog " + juce::String (w) + " " + juce::String (h) + " " + background.toString() + " " + outline.toString());
    }
    void drawSeparatorBackground (juce::Graphics&, SeparatorComponent&, int x, int y, int w, int h) override
    {
        calls.add ("separator " + juce::Rectangle<int> (x, y, w, h).toString());
    }
    void drawPopoutButtonIcon (juce::Graphics&, PopoutButton&, const juce::Path&) override { calls.add ("popoutIcon"); }
    void drawPopoutButtonText (juce::Graphics&, PopoutButton&) override { calls.add ("popoutText"); }
    void drawMultilineLabel (juce::Graphics&, MultilineLabel& label) override { calls.add ("multiline " + label.text); }
    void drawAccessoryPopupBackground (juce::Graphics&, AccessoryPopup::Placement& placement) override
    {
        calls.add ("popup " + placement.getBounds().toString());
    }
    void drawLinkText (juce::Graphics&, TextLink& link) override { calls.add ("link " + link.text); }

    juce::StringArray calls;
};

/** Paints a component into an image, as the screen would. */
inline void paintInto (juce::Component& c)
{
    /* An image must be at least one pixel each way, so a component without a size still gets a 1 x
       1 canvas. The last argument clears it to transparent first. */
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    /* Passing true ignores the component's own alpha, so even a faded-out component makes its
       drawing calls. Children are painted too. */
    c.paintEntireComponent (g, true);
}
