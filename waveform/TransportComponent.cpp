/*
 * Turns button clicks and text messages into starts and stops of a transport that it does not own.
 * play() reads the selected clip's selection and reverse flag, positions the transport, hands loop
 * bounds and fades to the looping source and only then starts. The way back is a flag: the looping
 * source raises reachedEnd, and timerCallback() picks it up on the message thread, stops and
 * rewinds. Button states are copied from the transport, the clip and the options by updateUI(),
 * which is called after each change. Both source pointers and the clip may be null, so the methods
 * test them before use.
 */
#include "TransportComponent.h"

#include "AudioConstants.h"
#include "Clip.h"
#include "DatabaseFieldNames.h"
#include "HelpInfoText.h"
#include "MarlLogger.h"
#include "Options.h"

namespace
{
void setHelp (SettableHelpInfoClient& c, const juce::String& id, const juce::String& title, const juce::String& text)
{
    c.helpId = id;
    c.title = title;
    c.description = text;
}
} // namespace

TransportComponent::TransportComponent()
{
    using namespace HelpInfoText::WaveformArea;

    playButton.setButtonIcon ("icons/Play_Icon.svg", false);
    playButton.overrideToggleStateIcons ("icons/Stop_Icon.svg", "icons/Play_Icon.svg", "icons/Play_Disabled_Icon.svg");
    // Half of the 32-pixel side that resized() gives the button, which makes its background a
    // circle.
    playButton.overrideCornerRadius (ColouredButton::Both, 16);
    playButton.overrideBackgroundColour (0x2000054, ColouredButton::Off);
    playButton.overrideBackgroundColour (0x2000055, ColouredButton::OffHover);
    playButton.overrideContentColour (0x2000055, ColouredButton::Disabled);
    playButton.setButtonIconHeight (16, ColouredButton::All);
    playButton.setButtonIconHeight (32, ColouredButton::Disabled);
    playButton.setDescription ("Play Stop");
    playButton.setTooltip ("Play");
    setHelp (playButton, PlayButtonId, PlayButtonTitle, PlayButtonDescription);

    reverseButton.setButtonIcon ("icons/Reverse_Icon.svg", false);
    // This button flips its own state on a click, as do loop and the clip selectors. The play
    // button does not: its state follows the transport through updateUI().
    reverseButton.setClickingTogglesState (true);
    reverseButton.setDescription ("Reverse");
    reverseButton.setTooltip ("Reverse");
    setHelp (reverseButton, ReverseButtonId, ReverseButtonTitle, ReverseButtonDescription);

    loopButton.setButtonIcon ("icons/Loop_Icon.svg", false);
    loopButton.setClickingTogglesState (true);
    loopButton.setDescription ("Loop");
    loopButton.setTooltip ("Loop");
    setHelp (loopButton, LoopButtonId, LoopButtonTitle, LoopButtonDescription);

    clipSelectorsButton.setButtonIcon ("icons/EnableClipSelectors_Icon.svg", false);
    clipSelectorsButton.setClickingTogglesState (true);
    clipSelectorsButton.setDescription ("enableClipSelectors");
    clipSelectorsButton.setTooltip ("Enable Clip Selectors");
    setHelp (clipSelectorsButton, EnableClipSelectorsButtonId, EnableClipSelectorsButtonTitle,
             EnableClipSelectorsButtonDescription);

    for (auto* b : { &playButton, &loopButton, &reverseButton, &clipSelectorsButton })
    {
        b->addListener (this);
        addAndMakeVisible (b);
    }

    updateUI();
    Options::getInstance()->addOptionListener (this);
    startTimer (30);
}

TransportComponent::~TransportComponent()
{
    // No tick or option change may arrive while the members are being destroyed. The clip is not
    // owned, so it must still exist here or have been dropped through setClipEmpty().
    stopTimer();
    Options::getInstance()->removeOptionListener (this);
    if (selectedClip != nullptr)
        selectedClip->state.removeListener (this);
}

bool TransportComponent::hasValidClip() const
{
    return selectedClip != nullptr && selectedClip->isValid();
}

double TransportComponent::soundDuration() const
{
    return selectedClip != nullptr ? (double) selectedClip->sound.getProperty (metadata::durationSeconds) : 0.0;
}

// A result of 0 means that no rate is known; callers check for it before they convert between
// seconds and samples.
double TransportComponent::sampleRate() const
{
    return transportSource != nullptr ? transportSource->getSampleRate() : 0.0;
}

// Dereferences the transport without a test, so each caller checks the pointer first.
void TransportComponent::stopTransport()
{
    transportSource->stop();
    updateUI();
}

// Notifies only when the value differs or when none was set before. The message is synchronous:
// listeners have run by the time this returns, which in play() is before the transport starts.
void TransportComponent::setAnchorTime (double seconds)
{
    if (! anchorTime.has_value() || *anchorTime != seconds)
    {
        anchorTime = seconds;
        anchorChanged.sendSynchronousChangeMessage();
    }
}

// Starts a pass, or restarts one that is running. With a valid selection a stopped transport
// begins at the selection's edge. Without one it resumes from its present position, unless that is
// 0. A missing source, clip or audio output ends the call before anything has changed.
void TransportComponent::play()
{
    if (transportSource == nullptr)
    {
        MarlLogger::getInstance().logError ("TransportComponent::play:", "Invalid or missing transport source...");
        return;
    }
    if (! hasValidClip())
    {
        MarlLogger::getInstance().logError ("TransportComponent::play:", "Invalid or missing clip...");
        return;
    }
    if (outputIsOpen && ! outputIsOpen())
    {
        MarlLogger::getInstance().logWarning ("TransportComponent::play:", "No audio output is open; playback does not start");
        updateUI();
        return;
    }

    // Remembered because isPlaying() no longer tells after the stop. A restart with a valid
    // selection leaves the read position alone and moves only the anchor.
    const bool wasPlaying = transportSource->isPlaying();
    if (wasPlaying)
        stopTransport();

    auto& tree = selectedClip->state;
    const bool selectionValid = (bool) tree.getProperty (ids::clip::selectionValid, false);
    const bool reversed = (bool) tree.getProperty (ids::clip::reverse, false);
    const bool cachedValid = selectedClip->selectionValid.get() != 0.0;

    // Where a fresh pass begins. With a selection from 2 s to 5 s that is 2 forwards and 5 in
    // reverse; with none in a sound of 8 s it is 0 forwards and 8 in reverse.
    const double t = reversed ? (cachedValid ? selectedClip->selectionEnd.get() : soundDuration())
                              : (cachedValid ? selectedClip->selectionStart.get() : 0.0);
    const double rate = sampleRate();

    if (! wasPlaying && selectionValid)
    {
        setAnchorTime (t);
        if (rate > 0.0)
            transportSource->setNextReadPosition ((juce::int64) (rate * t));
    }

    transportSource->setReverse (reversed);

    if (selectionValid)
    {
        setAnchorTime (t);
    }
    else
    {
        // Position 0 counts as having no place to resume from. After the rewind in timerCallback()
        // a reversed pass therefore starts at the end of the sound and not at 0, where nothing
        // would be left to play.
        const double p = rate > 0.0 ? (double) transportSource->getNextReadPosition() / rate : 0.0;
        if (rate > 0.0 && p != 0.0)
        {
            setAnchorTime (p);
        }
        else
        {
            setAnchorTime (t);
            if (rate > 0.0)
                transportSource->setNextReadPosition ((juce::int64) (rate * t));
        }
    }

    // Loop bounds and fades have to be in place before start(), or the first audio blocks would be
    // read with those of the previous pass.
    updateAudioSourcesFromClipSelection();
    // An end left over from an earlier pass must not stop this one.
    if (loopingSource != nullptr)
        loopingSource->reachedEnd = false;
    transportSource->start();
    updateUI();
    playbackStarted.sendSynchronousChangeMessage();
}

// Unlike the play button, "play" does not toggle: sent during playback it restarts. Unknown
// messages only refresh the buttons.
void TransportComponent::provideMessage (const juce::String& message)
{
    if (message == "play")
        play();
    else if (message == "stop" && transportSource != nullptr && transportSource->isPlaying())
        stopTransport();
    updateUI();
}

void TransportComponent::toggleReverse()
{
    if (! hasValidClip())
        return;
    auto& tree = selectedClip->state;
    // Written without an undo manager. This class passes the flag to the transport only in play(),
    // so a pass already running is not turned round from here.
    tree.setProperty (ids::clip::reverse, ! (bool) tree.getProperty (ids::clip::reverse, false), nullptr);
    updateUI();
}

// Sets the toggles without notification, so that refreshing them cannot act like a click. Without
// a transport or a valid clip the buttons keep their last look.
void TransportComponent::updateUI()
{
    if (transportSource == nullptr || ! hasValidClip())
        return;
    playButton.setToggleState (transportSource->isPlaying(), juce::dontSendNotification);
    loopButton.setToggleState (loopEnabled, juce::dontSendNotification);
    reverseButton.setToggleState ((bool) selectedClip->state.getProperty (ids::clip::reverse, false),
                                  juce::dontSendNotification);
    clipSelectorsButton.setToggleState (Options::enableClipSelectors(), juce::dontSendNotification);
}

// Gives the looping source the region to play: the selection if it is valid, otherwise the whole
// sound. Also called from play() and when a fade duration changes.
void TransportComponent::updateAudioSourcesFromClipSelection()
{
    if (! hasValidClip() || loopingSource == nullptr)
        return;

    const bool valid = selectedClip->selectionValid.get() != 0.0;
    const double start = valid ? selectedClip->selectionStart.get() : 0.0;
    const double end = valid ? selectedClip->selectionEnd.get() : soundDuration();

    // The audio thread reads and moves the play position under the transport's
    // callback lock; the new loop bounds re-wrap that position, so they are set
    // under the same lock (first the callback lock, then the looping source's).
    const juce::CriticalSection noTransport;
    // Without a transport the local lock is taken instead, which no other thread can hold.
    const juce::ScopedLock sl (transportSource != nullptr ? transportSource->getCallbackLock() : noTransport);
    loopingSource->loopEnabled = loopEnabled;
    loopingSource->setLoopTimes (start, end);
    const double fadeIn = selectedClip->getFadeInTree().getProperty (ids::fade::duration, 0.0);
    const double fadeOut = selectedClip->getFadeOutTree().getProperty (ids::fade::duration, 0.0);
    loopingSource->setFadeTimes (fadeIn, fadeOut);
}

// Handles the end of a pass on the message thread. The flag is consumed even if the transport is
// already gone.
void TransportComponent::timerCallback()
{
    // exchange: an end the audio thread raises between a read and a clear
    // would otherwise be lost.
    if (loopingSource == nullptr || ! loopingSource->reachedEnd.exchange (false))
        return;
    if (transportSource == nullptr)
        return;

    if (transportSource->isPlaying())
        stopTransport();
    // The stop's fade-out reads past the end again; that is this same end.
    loopingSource->reachedEnd = false;
    if (sampleRate() > 0.0)
        transportSource->setNextReadPosition (0);

    playbackEnded.sendSynchronousChangeMessage();

    if (hasValidClip() && ! (bool) selectedClip->state.getProperty (ids::clip::selectionValid, false))
    {
        // The listeners of playbackEnded have just run and may have moved the position. Without a
        // selection play() would resume from there, so it is set to 0 again.
        if (sampleRate() > 0.0)
            transportSource->setNextReadPosition (0);
        updateUI();
    }
}

void TransportComponent::buttonClicked (juce::Button* button)
{
    if (transportSource == nullptr)
        return;

    if (button == &playButton)
    {
        if (! transportSource->isPlaying())
            play();
        else
            stopTransport();
    }
    else if (button == &loopButton)
    {
        // Kept here as well as in the source, so that updateAudioSourcesFromClipSelection() can
        // pass the setting on to a source assigned later.
        loopEnabled = ! loopEnabled;
        if (loopingSource != nullptr)
            loopingSource->loopEnabled = loopEnabled;
    }
    else if (button == &reverseButton)
    {
        toggleReverse();
    }
    else if (button == &clipSelectorsButton)
    {
        if (hasValidClip())
        {
            Options::getInstance()->writeBoolOption (Options::optionEnableClipSelectors, ! Options::enableClipSelectors());
            updateUI();
        }
    }
    updateUI();
}

// A ValueTree also reports changes in its subtrees. It does not matter here which fade changed, as
// both durations are read again. Selection changes are not handled here; play() picks them up.
void TransportComponent::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == ids::fade::duration)
        updateAudioSourcesFromClipSelection();
}

// A null or invalid clip is ignored and the earlier one stays; setClipEmpty() is the way to drop
// it. The listener moves from the old clip's tree to the new one, so that only one clip is ever
// heard.
void TransportComponent::setClipSelected (Clip* clip)
{
    if (clip == nullptr || ! clip->isValid())
        return;
    if (selectedClip != nullptr)
        selectedClip->state.removeListener (this);
    selectedClip = clip;
    selectedClip->state.addListener (this);
    repaint();
}

// Does not stop a running transport; it only makes play() refuse until another clip is selected.
void TransportComponent::setClipEmpty()
{
    if (selectedClip != nullptr)
        selectedClip->state.removeListener (this);
    selectedClip = nullptr;
}

void TransportComponent::optionChanged (OptionBroadcaster*, const juce::Identifier& key)
{
    if (key == Options::optionEnableClipSelectors)
        updateUI();
}

// Cuts the row from the left, which puts the cuts at x = 12, 67, 112 and 157. The last button is
// 18 wide in a cut of 16, so it starts one pixel before its cut, at 156.
void TransportComponent::resized()
{
    auto area = getLocalBounds();
    // Each button is centred on what its cut of the row gave it.
    auto place = [this] (juce::Component& c, juce::Rectangle<int> cut, int w, int h) { c.setBounds (cut.getX() + (cut.getWidth() - w) / 2, (getHeight() - h) / 2, w, h); };
    area.removeFromLeft (12);
    place (playButton, area.removeFromLeft (32), 32, 32);
    area.removeFromLeft (23);
    place (reverseButton, area.removeFromLeft (16), 16, 16);
    area.removeFromLeft (29);
    place (loopButton, area.removeFromLeft (16), 16, 16);
    area.removeFromLeft (29);
    place (clipSelectorsButton, area.removeFromLeft (16), 18, 13);
}
