/*
 * Declares a dialog that is described as plain data and then built up from child components. An
 * Options value carries the texts, colours, callbacks and content, and setupDialog takes it by
 * const reference. The dialog has members of its own for the callbacks, colours, image and
 * content, under the same names as in Options. The parts it may or may not have are held by
 * unique_ptr, so test such a pointer for null before using it. Button presses arrive through the
 * juce::Button::Listener base.
 */
#pragma once

#include "AttributedTextComponent.h"
#include "Checkbox.h"
#include "ClippedImageComponent.h"
#include "ColouredButton.h"
#include "ColouredLabel.h"
#include "LoadingBar.h"
#include "MultilineLabel.h"
#include "PseudoModalPresenter.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/* A forward declaration is enough for the unique_ptr member below, but deleting through it needs
   the complete type. The constructor and destructor therefore have to be defined where
   ModalPresenter's full definition is included. */
class ModalPresenter;

/** The system's one dialog: a notice, a question with one or two buttons, a
    progress display, or a frame around the caller's own content. Describe it
    in Options, call setupDialog, then showAnimated(width, height). Answers
    arrive in this order: the button's callback, the hide, closeCallback. */
class MessageDialog : public juce::Component,
                      public juce::Button::Listener
{
public:
    enum Presentation
    {
        DialogWindow = 0,
        Overlay = 1,
        BlockingOverlay = 2
    };

    struct Options
    {
        Options();

        juce::String title;
        bool useMultilineTitle = false;
        juce::String message;
        juce::AttributedString attributedMessage;
        juce::String cancelButtonText;
        /* The callbacks default to an empty lambda, not an empty std::function, because calling an
           empty std::function throws std::bad_function_call. */
        std::function<void()> cancelButtonCallback = [] {};
        int cancelButtonContentColourId = 0;
        juce::String confirmButtonText;
        std::function<void()> confirmButtonCallback = [] {};
        juce::String progressMessage;
        juce::String progressBarMessage;
        juce::String checkboxText;
        bool showCloseButton = true;
        std::function<void()> closeCallback = [] {};
        juce::Component* customContent = nullptr;
        /* An unset optional means no colour was given, which stays distinct from every real
           colour, transparent black included. */
        std::optional<juce::Colour> backgroundColour;
        std::optional<juce::Colour> outlineColour;
        juce::Image image;
        float imageCornerSize = 8.0f;
        Presentation presentation = DialogWindow;

        /* The with... methods return an Options by value, so calls can be chained, as in
           Options().withCancelButton (a).withConfirmButton (b). Use the value returned. */
        Options withAttributedMessage (const juce::AttributedString& text);
        Options withCancelButton (
            const juce::String& text, std::function<void()> callback = [] {}, int contentColourId = 0);
        Options withConfirmButton (
            const juce::String& text, std::function<void()> callback = [] {});
    };

    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawMessageDialogBackground (juce::Graphics&, int width, int height, juce::Colour background, juce::Colour outline) = 0;
    };

    MessageDialog();
    ~MessageDialog() override;

    void setupDialog (const Options& options);
    void showAnimated (int width, int height);
    void hideAnimated();
    void hideUnanimated();
    void clearContent();

    void updateLoadingBarMessage (const juce::String& text);
    void updateLoadingBar (const juce::String& text, float fraction);

    /** The check box's ticked state; false when the dialog has none. */
    bool isCheckboxTicked() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    ColouredButton closeButton;
    std::unique_ptr<ColouredLabel> titleLabel;
    std::unique_ptr<MultilineLabel> multilineTitleLabel;
    std::unique_ptr<AttributedTextComponent> messageComponent;
    std::unique_ptr<ColouredLabel> progressMessageLabel;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<LoadingBar> loadingBar;
    std::unique_ptr<ColouredButton> cancelButton;
    std::unique_ptr<ColouredButton> confirmButton;
    std::unique_ptr<Checkbox> checkbox;
    /* A raw pointer to the caller's component, unlike the unique_ptr parts around it: it carries
       no ownership, so the component must stay alive while the dialog uses it. */
    juce::Component* customContent = nullptr;
    std::unique_ptr<ClippedImageComponent> imageComponent;
    std::unique_ptr<ModalPresenter> modalPresenter;
    std::unique_ptr<PseudoModalPresenter> pseudoModalPresenter;
    /* A double because juce::ProgressBar watches a double by reference; such a variable must live
       as long as the bar that reads it. */
    double progress = 0.0;
    std::function<void()> cancelButtonCallback = [] {};
    std::function<void()> confirmButtonCallback = [] {};
    std::function<void()> closeCallback = [] {};
    /** Set on the message thread by the Cancel button; the scanner and batch
        threads ask it while they run. */
    std::atomic<bool> wasCancelled { false };
    std::optional<juce::Colour> backgroundColour;
    std::optional<juce::Colour> outlineColour;
    juce::Image image;
    float imageCornerSize = 8.0f;

private:
    void setMessage (const juce::AttributedString& text);
    void setupProgressMessage (const juce::String& text);
    void sharedButtonInit (ColouredButton* button);
    void hidePresenterAnimated();
    void stopSweep();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageDialog)
};
