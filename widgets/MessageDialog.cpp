/*
 * Builds a dialog from an Options value and shows it through a ModalPresenter or a
 * PseudoModalPresenter. setupDialog() clears what the last setup left, creates the parts the
 * options ask for and must come before showAnimated(), which presents the dialog, takes the focus
 * and starts the loading bar. resized() cuts the parts' places out of one shrinking area. A click
 * on a dialog button ends in buttonClicked(), which runs its callback, hides the presenter and
 * runs closeCallback; hideAnimated() and hideUnanimated() skip the first of these. The two update
 * methods change the progress text and sweep of a dialog already set up.
 */
#include "MessageDialog.h"

#include "Fonts.h"
#include "ModalPresenter.h"

namespace
{
juce::Font defaultFont (float height)
{
    return juce::Font (height);
}
} // namespace

MessageDialog::Options::Options()
{
    attributedMessage.setJustification (juce::Justification::left);
    attributedMessage.setWordWrap (juce::AttributedString::byWord);
}

MessageDialog::Options MessageDialog::Options::withAttributedMessage (const juce::AttributedString& text)
{
    attributedMessage = text;
    return *this;
}

MessageDialog::Options MessageDialog::Options::withCancelButton (const juce::String& text, std::function<void()> callback, int contentColourId)
{
    cancelButtonText = text;
    // An empty callback becomes one that does nothing, so the stored function can be called
    // without a check.
    cancelButtonCallback = callback ? std::move (callback) : [] {};
    cancelButtonContentColourId = contentColourId;
    return *this;
}

MessageDialog::Options MessageDialog::Options::withConfirmButton (const juce::String& text, std::function<void()> callback)
{
    confirmButtonText = text;
    confirmButtonCallback = callback ? std::move (callback) : [] {};
    return *this;
}

MessageDialog::MessageDialog()
{
    closeButton.setButtonIcon ("icons/Window_Close_Icon.svg", true);
    closeButton.setButtonIconHeight (13, ColouredButton::All);
    closeButton.setWantsKeyboardFocus (false);
    // Escape clicks the close button and so takes the cancel path in buttonClicked().
    closeButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    closeButton.addListener (this);
}

MessageDialog::~MessageDialog()
{
    stopSweep();
    closeButton.removeListener (this);
    removeAllChildren();
    pseudoModalPresenter.reset();
    modalPresenter.reset();
}

void MessageDialog::stopSweep()
{
    if (loadingBar != nullptr && loadingBar->getAnimation().isAnimationRunning())
        loadingBar->getAnimation().stopAnimation();
}

// Returns the dialog to an empty state for the next setupDialog(). A presenter still on screen is
// closed at once, without running closeCallback, and the callbacks are reset to functions that do
// nothing. The background and outline colours are not touched, so they carry over to the next
// dialog unless its options set them.
void MessageDialog::clearContent()
{
    stopSweep();
    removeAllChildren();

    if (modalPresenter != nullptr && modalPresenter->isVisible())
    {
        modalPresenter->hideUnanimated();
        modalPresenter.reset();
    }
    if (pseudoModalPresenter != nullptr && pseudoModalPresenter->isVisible())
    {
        pseudoModalPresenter->hiding = true;
        pseudoModalPresenter->finishHiding();
        if (pseudoModalPresenter->onHide)
            pseudoModalPresenter->onHide();
        pseudoModalPresenter.reset();
    }

    wasCancelled = false;
    progress = 0.0;

    titleLabel.reset();
    multilineTitleLabel.reset();
    messageComponent.reset();
    if (cancelButton != nullptr)
        cancelButton->removeListener (this);
    if (confirmButton != nullptr)
        confirmButton->removeListener (this);
    if (checkbox != nullptr)
        checkbox->removeListener (this);
    cancelButton.reset();
    confirmButton.reset();
    progressMessageLabel.reset();
    progressBar.reset();
    loadingBar.reset();
    checkbox.reset();
    imageComponent.reset();
    customContent = nullptr;
    image = juce::Image();
    imageCornerSize = 8.0f;

    cancelButtonCallback = [] {};
    confirmButtonCallback = [] {};
    closeCallback = [] {};
}

void MessageDialog::sharedButtonInit (ColouredButton* button)
{
    button->setClickingTogglesState (false);
    button->setButtonType ("MessageDialog");
    button->addListener (this);
    addAndMakeVisible (button);
}

void MessageDialog::setMessage (const juce::AttributedString& text)
{
    if (messageComponent == nullptr)
    {
        messageComponent = std::make_unique<AttributedTextComponent>();
        addAndMakeVisible (*messageComponent);
    }

    // Only the text and its runs are taken: spacing, justification and
    // wrapping are the dialog's own.
    juce::AttributedString own;
    own.setLineSpacing (3.0f);
    own.setJustification (juce::Justification::left);
    own.setWordWrap (juce::AttributedString::byWord);
    // Each attribute covers a range of the text with its font and colour, and is copied as a
    // separate run. Text without attributes would yield no runs, so it is appended whole
    // afterwards.
    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& attribute = text.getAttribute (i);
        own.append (text.getText().substring (attribute.range.getStart(), attribute.range.getEnd()), attribute.font, attribute.colour);
    }
    if (text.getNumAttributes() == 0)
        own.append (text.getText());
    messageComponent->setString (own);
}

// Shared by the loading bar and the progress bar, which have one label between them. The label is
// no wider than its text, so a new text needs a new layout.
void MessageDialog::setupProgressMessage (const juce::String& text)
{
    if (progressMessageLabel == nullptr)
    {
        progressMessageLabel = std::make_unique<ColouredLabel> (juce::String(), 0x2000006);
        progressMessageLabel->setFont (defaultFont (13.0f));
        progressMessageLabel->setBorderSize (juce::BorderSize<int> (0));
        addAndMakeVisible (*progressMessageLabel);
    }
    progressMessageLabel->setText (text, juce::dontSendNotification);
    resized();
}

void MessageDialog::setupDialog (const Options& options)
{
    clearContent();

    switch (options.presentation)
    {
        case DialogWindow:
            modalPresenter = std::make_unique<ModalPresenter>();
            if (pseudoModalPresenter != nullptr && ! pseudoModalPresenter->isVisible())
                pseudoModalPresenter.reset();
            break;
        case Overlay:
        case BlockingOverlay:
            pseudoModalPresenter = std::make_unique<PseudoModalPresenter>();
            pseudoModalPresenter->dismissable = options.presentation == Overlay;
            // A hidden modal presenter left from an earlier setup must go, because the show and
            // hide methods prefer it over the overlay whenever both exist.
            if (modalPresenter != nullptr && ! modalPresenter->isVisible())
                modalPresenter.reset();
            break;
        default:
            break;
    }

    if (options.title.isNotEmpty())
    {
        if (options.useMultilineTitle)
        {
            multilineTitleLabel = std::make_unique<MultilineLabel>();
            multilineTitleLabel->font = Fonts::baseMedium().withHeight (20.0f);
            multilineTitleLabel->overrideColour (0x2000058);
            multilineTitleLabel->text = options.title;
            addAndMakeVisible (*multilineTitleLabel);
        }
        else
        {
            titleLabel = std::make_unique<ColouredLabel> (options.title, 0x2000003);
            titleLabel->setFont (defaultFont (22.0f));
            titleLabel->setBorderSize (juce::BorderSize<int> (0));
            addAndMakeVisible (*titleLabel);
        }
    }

    if (options.attributedMessage.getText().isNotEmpty())
    {
        setMessage (options.attributedMessage);
    }
    else if (options.message.isNotEmpty())
    {
        juce::AttributedString text;
        text.setJustification (juce::Justification::left);
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (options.message, defaultFont (14.0f), findColour (0x2000005));
        setMessage (text);
    }

    if (options.cancelButtonText.isNotEmpty())
    {
        cancelButton = std::make_unique<ColouredButton>();
        sharedButtonInit (cancelButton.get());
        cancelButton->setToggleState (false, juce::dontSendNotification);
        cancelButton->overrideBackgroundColour (0x2000151, ColouredButton::All);
        // A colour id of 0 means none was chosen.
        cancelButton->overrideContentColour (options.cancelButtonContentColourId != 0 ? options.cancelButtonContentColourId : 0x2000005,
                                             ColouredButton::All);
        // Tab reaches confirm (1) before cancel (2).
        cancelButton->setExplicitFocusOrder (2);
        cancelButton->setButtonText (options.cancelButtonText.toUpperCase());
        cancelButtonCallback = options.cancelButtonCallback ? options.cancelButtonCallback : [] {};
    }

    if (options.confirmButtonText.isNotEmpty())
    {
        confirmButton = std::make_unique<ColouredButton>();
        sharedButtonInit (confirmButton.get());
        confirmButton->setToggleState (true, juce::dontSendNotification);
        confirmButton->setExplicitFocusOrder (1);
        confirmButton->setButtonText (options.confirmButtonText.toUpperCase());
        confirmButtonCallback = options.confirmButtonCallback ? options.confirmButtonCallback : [] {};
    }

    if (options.progressMessage.isNotEmpty())
    {
        loadingBar = std::make_unique<LoadingBar>();
        addAndMakeVisible (*loadingBar);
        setupProgressMessage (options.progressMessage);
    }

    if (options.progressBarMessage.isNotEmpty())
    {
        // The bar keeps a reference to progress and reads it by itself; updateLoadingBar() needs
        // only to write the member.
        progressBar = std::make_unique<juce::ProgressBar> (progress);
        addAndMakeVisible (*progressBar);
        setupProgressMessage (options.progressBarMessage);
    }

    if (options.checkboxText.isNotEmpty())
    {
        checkbox = std::make_unique<Checkbox> (options.checkboxText);
        checkbox->addListener (this);
        addAndMakeVisible (*checkbox);
    }

    // The button is a member and outlives each setup; clearContent() detached it, so it is seen
    // only when asked for again.
    if (options.showCloseButton)
        addAndMakeVisible (closeButton);

    if (options.closeCallback)
        closeCallback = options.closeCallback;

    customContent = options.customContent;
    if (customContent != nullptr)
        addAndMakeVisible (customContent);

    if (options.image.isValid())
    {
        image = options.image;
        imageCornerSize = options.imageCornerSize;
        imageComponent = std::make_unique<ClippedImageComponent>();
        imageComponent->image = image;
        imageComponent->placement = juce::RectanglePlacement::centred;
        addAndMakeVisible (*imageComponent);
    }

    if (options.backgroundColour.has_value())
        backgroundColour = options.backgroundColour;
    if (options.outlineColour.has_value())
        outlineColour = options.outlineColour;

    resized();
}

void MessageDialog::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    closeButton.setBounds (W - 32, 16, 16, 16);
    // Parts are cut from this area in turn, with the jmin limits keeping a small dialog from
    // giving away more than is left. For a 460 x 220 dialog with a title and a button it starts as
    // 412 x 172 at (24, 24). The title and gap take 36 from the top, the button row and gap 48
    // from the bottom, leaving 412 x 88 at y 60 for the message.
    juce::Rectangle<int> area (24, 24, juce::jmax (0, W - 48), juce::jmax (0, H - 48));

    if (imageComponent != nullptr)
    {
        auto column = area.removeFromLeft (area.getWidth() / 2);
        column.removeFromRight (juce::jmin (24, column.getWidth()));
        imageComponent->setBounds (column);
        juce::Path clip;
        if (imageCornerSize > 0.0f && image.isValid())
        {
            // The rounding follows the rectangle the image is drawn in, not the component, which
            // is larger when the proportions differ. Corners stay round even with empty bands
            // beside the picture. A corner size of 0 hands over an empty path.
            const auto drawn = imageComponent->placement.appliedTo (image.getBounds().toFloat(), imageComponent->getLocalBounds().toFloat());
            clip.addRoundedRectangle (drawn, imageCornerSize);
        }
        imageComponent->setClipPath (clip);
    }

    if (titleLabel != nullptr)
    {
        titleLabel->setBounds (area.getX(), area.getY(), area.getWidth(), 24);
        area.removeFromTop (juce::jmin (24, area.getHeight()));
        area.removeFromTop (juce::jmin (12, area.getHeight()));
    }
    else if (multilineTitleLabel != nullptr)
    {
        // The title wraps onto as many lines as it needs at this width.
        auto& label = *multilineTitleLabel;
        label.maximumLines = 100;
        // The height is measured with room for 100 lines first, then the limit is set to the lines
        // that fit: 60 px at a font height of 20 gives 3.
        const int preferred = juce::jmax (0, label.getPreferedHeightForContent (area.getWidth()));
        label.maximumLines = juce::jmax (1, (int) ((float) preferred / label.font.getHeight()));
        label.setBounds (area.getX(), area.getY(), area.getWidth(), preferred);
        area.removeFromTop (juce::jmin (24, area.getHeight()));
        area.removeFromTop (juce::jmin (label.getHeight(), area.getHeight()));
    }

    if (checkbox != nullptr || cancelButton != nullptr || confirmButton != nullptr)
    {
        auto row = area.removeFromBottom (juce::jmin (24, area.getHeight()));
        // Buttons are placed from the right, confirm outermost, and the checkbox gets what is
        // left. A text 80 px wide makes a button of 104; one of 30 is raised to 43 and makes 67.
        auto place = [&row] (ColouredButton* button) {
            if (button == nullptr)
                return;
            const int textWidth = juce::Font().getStringWidth (button->getButtonText());
            const int width = juce::jmin (row.getWidth(), juce::jmax (textWidth, 43) + 24);
            button->setBounds (row.removeFromRight (width));
            row.removeFromRight (juce::jmin (10, row.getWidth()));
        };
        place (confirmButton.get());
        place (cancelButton.get());
        if (checkbox != nullptr)
            checkbox->setBounds (row.getX(), row.getY() + (row.getHeight() - 12) / 2, row.getWidth(), 12);
        area.removeFromBottom (juce::jmin (24, area.getHeight()));
    }

    // A message takes the whole remaining area, and the progress label and bars are then not
    // placed.
    if (messageComponent != nullptr)
    {
        messageComponent->setBounds (area);
    }
    else if (progressBar != nullptr || loadingBar != nullptr)
    {
        auto progressRow = area.removeFromTop (juce::jmin (14, area.getHeight()));
        if (progressMessageLabel != nullptr)
        {
            const int textWidth = progressMessageLabel->getFont().getStringWidth (progressMessageLabel->getText());
            progressMessageLabel->setBounds (progressRow.withWidth (juce::jmin (progressRow.getWidth(), textWidth)));
        }
        area.removeFromTop (juce::jmin (6, area.getHeight()));
        const auto barRow = area.removeFromTop (juce::jmin (5, area.getHeight()));
        if (progressBar != nullptr)
            progressBar->setBounds (barRow);
        else
            loadingBar->setBounds (barRow);
    }

    if (customContent != nullptr)
        customContent->setBounds (area);
}

void MessageDialog::paint (juce::Graphics& g)
{
    if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawMessageDialogBackground (g, getWidth(), getHeight(), backgroundColour.value_or (findColour (0x2000149)),
                                              outlineColour.value_or (findColour (0x2000150)));
}

void MessageDialog::hidePresenterAnimated()
{
    if (modalPresenter != nullptr)
    {
        modalPresenter->hideAnimated();
    }
    else if (pseudoModalPresenter != nullptr)
    {
        pseudoModalPresenter->hide();
    }
}

void MessageDialog::buttonClicked (juce::Button* button)
{
    // Ticking the checkbox must not close the dialog; its state is read later through
    // isCheckboxTicked().
    if (checkbox != nullptr && button == checkbox.get())
        return;

    // Closing counts as cancelling, even when there is no cancel button; the callback then does
    // nothing, since setupDialog() installs it only along with the button.
    if (button == &closeButton || (cancelButton != nullptr && button == cancelButton.get()))
    {
        wasCancelled = true;
        // A local copy is called because the callback may set up this dialog again, which
        // overwrites the member while it runs. The dialog itself must survive the callback: its
        // presenter and closeCallback are used below.
        auto callback = cancelButtonCallback;
        callback();
    }
    else if (confirmButton != nullptr && button == confirmButton.get())
    {
        auto callback = confirmButtonCallback;
        callback();
    }
    else
    {
        return;
    }

    stopSweep();
    hidePresenterAnimated();
    // Run last, after hiding, so nothing here touches the dialog once the owner has reacted.
    auto callback = closeCallback;
    callback();
}

void MessageDialog::showAnimated (int width, int height)
{
    wasCancelled = false;
    setSize (width, height);

    if (modalPresenter != nullptr)
        modalPresenter->showAnimated (this, width, height);
    else if (pseudoModalPresenter != nullptr)
        pseudoModalPresenter->showTopLevel (this, width, height);

    if (isShowing())
        grabKeyboardFocus();
    // A setSize() to the size already held triggers no layout, so one is done here in any case.
    resized();

    if (loadingBar != nullptr && ! loadingBar->getAnimation().isAnimationRunning())
        loadingBar->getAnimation().startAnimation();
}

void MessageDialog::hideAnimated()
{
    stopSweep();
    hidePresenterAnimated();
    // Called as soon as the hide call returns; no button callback runs and wasCancelled keeps its
    // value.
    auto callback = closeCallback;
    callback();
}

void MessageDialog::hideUnanimated()
{
    stopSweep();
    if (modalPresenter != nullptr)
    {
        modalPresenter->hideUnanimated();
    }
    else if (pseudoModalPresenter != nullptr)
    {
        // finishHiding() is called directly in place of the animated hide(), with the flag set
        // before it, and onHide is then called by hand, as in clearContent().
        pseudoModalPresenter->hiding = true;
        pseudoModalPresenter->finishHiding();
        if (pseudoModalPresenter->onHide)
            pseudoModalPresenter->onHide();
    }
    auto callback = closeCallback;
    callback();
}

void MessageDialog::updateLoadingBarMessage (const juce::String& text)
{
    // A dialog set up without a loading bar gets one on the first update. It stands still until
    // showAnimated() or updateLoadingBar() starts its sweep.
    if (loadingBar == nullptr)
    {
        loadingBar = std::make_unique<LoadingBar>();
        addAndMakeVisible (*loadingBar);
    }
    setupProgressMessage (text);
}

void MessageDialog::updateLoadingBar (const juce::String& text, float fraction)
{
    progress = fraction;
    // This call creates the loading bar if there is none, so it has to come before the sweep is
    // touched. A fraction of 0 then halts the sweep, while 0.4 starts it if it is still; either
    // value has gone to progress for a progress bar to show.
    updateLoadingBarMessage (text);
    auto& sweep = loadingBar->getAnimation();
    if (fraction == 0.0f && sweep.isAnimationRunning())
        sweep.stopAnimation();
    else if (fraction != 0.0f && ! sweep.isAnimationRunning())
        sweep.startAnimation();
}

bool MessageDialog::isCheckboxTicked() const
{
    // False without a checkbox. The tick can still be read in closeCallback, since the checkbox
    // lives until the next setupDialog().
    return checkbox != nullptr && checkbox->getToggleState();
}
