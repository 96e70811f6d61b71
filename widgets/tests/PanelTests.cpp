// The status bar and the loading screen, headless.

#include "AudioConstants.h"
#include "DatabaseFieldNames.h"
#include "LoadingComponent.h"
#include "MarlSoundLoader.h"
#include "StatusBar.h"
#include "StatusHandler.h"

#include <gtest/gtest.h>

namespace
{
/** The GUI library for the whole process, made by the first test: its
    shutdown deletes the status hub, which is never made again once deleted,
    so a bar made in a later test would find none. */
class PanelTest : public ::testing::Test
{
protected:
    PanelTest()
    {
        // A function-local static is initialised once, however many fixtures are constructed.
        // Nothing deletes the object behind the raw pointer, so the library's shutdown never runs
        // between tests.
        static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (initialiser);
    }
};
} // namespace

TEST_F (PanelTest, StatusTypesBecomeSentencesIconsAndTheRetryButton)
{
    bool offline = false;
    StatusBar bar (nullptr, nullptr, nullptr, nullptr, {});
    // The lambda holds a reference, so changing the local flag changes what the bar is told on its
    // next query. The flag is declared before the bar and so outlives it.
    bar.isOffline = [&offline] { return offline; };
    bar.setSize (900, 28);
    EXPECT_EQ (bar.syncLabel.getText(), "Everything is up to date");

    struct Row
    {
        StatusHandlerTypes::StatusType type;
        bool offline;
        const char* sentence;
        SyncConstants::SyncStatus icon;
        bool retry;
    };
    // Only the error row expects the retry button. connectionLost appears twice because being
    // offline changes the sentence but not the paused icon. The cast value 7 lies outside the
    // statuses named here and is expected to read as up to date.
    const Row rows[] = {
        { StatusHandlerTypes::busy, false, "Syncing your collections", SyncConstants::syncing, false },
        { StatusHandlerTypes::error, false, "Some of your content failed to sync", SyncConstants::failed, true },
        { StatusHandlerTypes::finished, false, "Everything is up to date", SyncConstants::upToDate, false },
        { StatusHandlerTypes::connectionLost, false, "Sync is paused", SyncConstants::paused, false },
        { StatusHandlerTypes::connectionLost, true, "Sync is paused while offline", SyncConstants::paused, false },
        { StatusHandlerTypes::ready, false, "Everything is up to date", SyncConstants::upToDate, false },
        { (StatusHandlerTypes::StatusType) 7, false, "Everything is up to date", SyncConstants::upToDate, false },
    };
    for (const auto& row : rows)
    {
        offline = row.offline;
        // The message text must not reach the label: the expected sentence depends on the status
        // type and the offline flag alone. One bar serves all the rows, so each row also has to
        // undo the one before, such as hiding the retry button after the error row.
        bar.handleStatus (nullptr, row.type, "ignored");
        EXPECT_EQ (bar.syncLabel.getText(), row.sentence) << row.type;
        EXPECT_EQ (bar.syncIcon.getStatus(), row.icon) << row.type;
        EXPECT_EQ (bar.retryButton.isVisible(), row.retry) << row.type;
        // Only the syncing icon may animate. As busy is the first row, the later ones also prove
        // that the animation stops.
        EXPECT_EQ (bar.syncIcon.isAnimationRunning(), row.icon == SyncConstants::syncing) << row.type;
    }

    // Same sentence as a plain failure, but without the button, so the text alone does not tell
    // the two states apart.
    bar.setSyncState (SyncConstants::failedWithoutRetry);
    EXPECT_EQ (bar.syncLabel.getText(), "Some of your content failed to sync");
    EXPECT_FALSE (bar.retryButton.isVisible());

    bar.setSyncState (SyncConstants::failed);
    // Both items are centred in the 28 pixel height: (28 - 16) / 2 = 6 for the button and (28 -
    // 20) / 2 = 4 for the icon. The icon ends at 27 + 20 = 47, and a gap of 4 puts the label at
    // 51.
    EXPECT_EQ (bar.retryButton.getBounds(), juce::Rectangle<int> (bar.syncLabel.getRight() + 4, 6, 58, 16));
    EXPECT_EQ (bar.syncIcon.getBounds(), juce::Rectangle<int> (27, 4, 20, 20));
    EXPECT_EQ (bar.syncLabel.getX(), 51);
}

TEST_F (PanelTest, SelectionCountAndFileProperties)
{
    int rows = 0;
    juce::ChangeBroadcaster selection;
    MarlSoundLoader loader;
    StatusBar bar (&loader, nullptr, nullptr, &selection, [&rows] { return rows; });
    bar.setSize (900, 28);

    // Zero gives an empty label. The singular carries a trailing space, which makes it seven
    // characters long like "2 items".
    const std::pair<int, const char*> counts[] = { { 0, "" }, { 1, "1 item " }, { 2, "2 items" }, { 31, "31 items" } };
    for (const auto& [n, text] : counts)
    {
        rows = n;
        // The synchronous call runs the listeners before it returns, so the label can be read
        // without a message loop.
        selection.sendSynchronousChangeMessage();
        EXPECT_EQ (bar.selectedCountLabel.getText(), text);
        EXPECT_EQ (bar.selectedCountLabel.getBounds().getCentreX(), 450);
    }
    EXPECT_EQ (bar.filePropertiesLabel.getText(), "");

    MarlSound sound;
    sound.setProperty (metadata::filePath, "/nowhere/rain.wav");
    sound.setProperty (metadata::bitDepth, 16);
    sound.setProperty (metadata::sampleRate, 44100);
    // 65.25 seconds is one minute and 5.250 seconds, shown as 1:05.250; 44100 Hz is shown as 44.1
    // kHz.
    sound.setProperty (metadata::durationSeconds, 65.25);
    loader.loadFile (sound, true);
    bar.updateUI();
    EXPECT_EQ (bar.filePropertiesLabel.getText(), "16 bit 44.1 kHz  |  File Length: 1:05.250");
    EXPECT_EQ (bar.filePropertiesLabel.getRight(), 900 - 24);

    juce::ValueTree clip ("Clip");
    // A ValueTree is a handle to shared data, so the edits made below through this handle reach
    // the bar's listener.
    bar.setClipTree (clip);
    clip.setProperty (ids::clip::selectionStart, 1.0, nullptr);
    clip.setProperty (ids::clip::selectionEnd, 3.5, nullptr);
    // The selection's length, 3.5 - 1.0 = 2.500, is expected once this flag is set, and has to
    // vanish when the flag is cleared even though start and end keep their values.
    clip.setProperty (ids::clip::selectionValid, 1.0, nullptr);
    EXPECT_EQ (bar.filePropertiesLabel.getText(), "16 bit 44.1 kHz  |  File Length: 1:05.250  |  Selected: 2.500");
    clip.setProperty (ids::clip::selectionValid, false, nullptr);
    EXPECT_FALSE (bar.filePropertiesLabel.getText().contains ("Selected"));

    bar.setClipTree ({});
    clip.setProperty (ids::clip::selectionValid, 1.0, nullptr);
    EXPECT_FALSE (bar.filePropertiesLabel.getText().contains ("Selected")) << "the old tree is no longer heard";
    loader.clearLoadedFile();
}

TEST_F (PanelTest, StatusBarLeavesTheHubAndBroadcastersWhenDestroyed)
{
    juce::ChangeBroadcaster selection;
    {
        StatusBar bar (nullptr, nullptr, nullptr, &selection, [] { return 3; });
    }
    selection.sendSynchronousChangeMessage(); // would reach a destroyed bar
    juce::ValueTree clip ("Clip");
    {
        StatusBar bar (nullptr, nullptr, nullptr, nullptr, {});
        bar.setClipTree (clip);
    }
    clip.setProperty (ids::clip::selectionValid, 1.0, nullptr);
    // Reaching this point is the whole check: a listener left behind by either bar would have been
    // called after its destruction.
    SUCCEED();
}

TEST_F (PanelTest, LoadingScreenPanelsKeysAndSignIn)
{
    LoadingComponent screen;
    screen.setSize (1000, 600);
    // The two places share x and size, and the lower starts where the upper ends, 318 + 200 = 518,
    // so the panels swap by moving vertically.
    EXPECT_EQ (screen.shownBounds, juce::Rectangle<int> (80, 318, 248, 200));
    EXPECT_EQ (screen.belowBounds, juce::Rectangle<int> (80, 518, 248, 200));
    EXPECT_EQ (screen.taglineLabel.getBounds(), juce::Rectangle<int> (80, 182, 496, 100));
    EXPECT_TRUE (screen.progressShowing);
    EXPECT_FLOAT_EQ (screen.loginPanel.getAlpha(), 0.0f);
    EXPECT_TRUE (screen.loadingBar.getAnimation().isAnimationRunning());

    auto& animator = juce::Desktop::getInstance().getAnimator();
    screen.hideLogin();
    EXPECT_FALSE (animator.isAnimating (&screen.loginPanel)) << "progress already in front: nothing moves";
    screen.showLogin();
    // The flag flips at once while the panels are still moving, so the checks read the animator's
    // destinations instead of current bounds.
    EXPECT_FALSE (screen.progressShowing);
    EXPECT_TRUE (animator.isAnimating (&screen.loginPanel));
    EXPECT_EQ (animator.getComponentDestination (&screen.loginPanel), screen.shownBounds);
    EXPECT_EQ (animator.getComponentDestination (&screen.progressPanel), screen.belowBounds);
    screen.hideLogin();
    EXPECT_TRUE (screen.progressShowing);
    EXPECT_EQ (animator.getComponentDestination (&screen.progressPanel), screen.shownBounds);

    int shown = 0;
    screen.showPreferences = [&shown] { ++shown; };
    // The shortcut runs the callback yet returns false, leaving the key unconsumed. A comma
    // without the command modifier must not run it.
    EXPECT_FALSE (screen.keyPressed (juce::KeyPress (',', juce::ModifierKeys::commandModifier, 0))) << "the key goes on";
    EXPECT_EQ (shown, 1);
    EXPECT_FALSE (screen.keyPressed (juce::KeyPress (',')));
    EXPECT_EQ (shown, 1);

    screen.launchSignIn = [] { return true; };
    screen.loginButton.triggerClick();
    // triggerClick only posts a message, so the loop has to run before the click handler changes
    // the label.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_TRUE (screen.loginInfoLabel.getText().startsWith ("We will take you"));
    screen.launchSignIn = [] { return false; };
    screen.loginButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (screen.loginInfoLabel.getText(), "Login expired. Please connect and log in again to acquire a new key.");

    // The desktop's animator is shared by the whole process. Passing false stops the panels where
    // they are instead of jumping them to their destinations.
    animator.cancelAllAnimations (false);
}

#include "LevelMeterPanel.h"
#include "MarlLevelMeterLookAndFeel.h"

TEST_F (PanelTest, LevelMeterPanelClearsClipLightsAndPassesTheChannelHint)
{
    MarlLevelMeterLookAndFeel look;
    LevelMeterPanel panel (&look);
    panel.setSize (52, 200);
    EXPECT_EQ (panel.meter->getBounds(), panel.getLocalBounds());
    EXPECT_EQ (panel.meter->getMeterFlags(), FFAU::LevelMeter::Minimal);
    EXPECT_EQ (panel.meter->getRefreshRateHz(), 30);
    panel.setSize (40, 120);
    EXPECT_EQ (panel.meter->getBounds(), panel.getLocalBounds());

    FFAU::LevelMeterSource source;
    source.setNumChannels (2);
    juce::AudioBuffer<float> loud (2, 64);
    loud.clear();
    loud.setSample (0, 3, 1.5f);
    // A negative peak counts too: -1.2 exceeds full scale in magnitude, just as 1.5 does.
    loud.setSample (1, 9, -1.2f);
    source.measureBlock (loud);
    panel.meter->setMeterSource (&source);
    // Without both flags set beforehand, the checks after the click would pass without proving
    // anything.
    ASSERT_TRUE (source.getClipFlag (0) && source.getClipFlag (1));

    // Clicking the light of channel 1 clears channel 0 as well.
    panel.clipLightClicked (panel.meter.get(), 1, {});
    EXPECT_FALSE (source.getClipFlag (0));
    EXPECT_FALSE (source.getClipFlag (1));

    panel.setChannelHint (1);
    EXPECT_EQ (look.channelHint, 1);
    panel.setChannelHint (1);
    EXPECT_EQ (look.channelHint, 1);

    // With any other look the hint changes nothing.
    FFAU::LevelMeterLookAndFeel kitLook;
    LevelMeterPanel other (&kitLook);
    other.setChannelHint (5);
    EXPECT_EQ (look.channelHint, 1);
    panel.meter->setMeterSource (nullptr);
    // A click must also be harmless when the meter has no source.
    panel.clipLightClicked (panel.meter.get(), 0, {});
}

TEST_F (PanelTest, LevelMeterDrawsNothingWithoutItsInterfaceAndDecaysItsSource)
{
    FFAU::LevelMeter meter (FFAU::LevelMeter::Minimal, 30);
    meter.setSize (40, 100);
    juce::LookAndFeel_V4 plain;
    meter.setLookAndFeel (&plain);
    FFAU::LevelMeterSource source;
    source.setNumChannels (1);
    juce::AudioBuffer<float> block (1, 32);
    block.clear();
    block.setSample (0, 0, 0.5f);
    source.measureBlock (block);
    meter.setMeterSource (&source);
    // Taking a snapshot paints the meter immediately; the image itself is not needed. This look
    // lacks the meter's drawing interface, and the unchanged 0.5 shows that the decay depends on
    // drawing.
    meter.createComponentSnapshot (meter.getLocalBounds());
    EXPECT_FLOAT_EQ (source.getMaxLevel (0), 0.5f) << "nothing drawn, nothing decayed";

    FFAU::LevelMeterLookAndFeel kitLook;
    meter.setLookAndFeel (&kitLook);
    // Outlasts the hold time by 20 ms, so the next paint may lower the level.
    juce::Thread::sleep ((int) FFAU::LevelMeterSource::holdMs + 20);
    meter.createComponentSnapshot (meter.getLocalBounds());
    EXPECT_LT (source.getMaxLevel (0), 0.5f) << "no new audio for a while: the level falls";
    // Both looks are declared after the meter and are destroyed before it, so it has to let go of
    // them first.
    meter.setLookAndFeel (nullptr);
}
