// The command handler: what each command of the command table does.

#include "CommandWiring.h"

#include "MarlComponent.h"

#include "CommandIds.h"
#include "DesktopLauncher.h"
#include "HelpInfoConstants.h"
#include "Options.h"
#include "ResourceUtilities.h"
#include "UIConstants.h"

#include <cmath>

namespace
{
// Indexed by the command's distance from speedPreset0, so the ten entries must stay in step with
// the ten preset ids; speedPreset5 is 100 percent.
constexpr int speedPercentages[] = { 5, 20, 40, 60, 80, 100, 150, 200, 300, 400 };
// In decibels, indexed the same way from volumePreset0; volumePreset6 is 0 dB, which is unity
// gain.
constexpr int volumeLevels[] = { -70, -40, -32, -24, -16, -8, 0, 8, 16, 24 };

/** The single-precision 0.1 widened, the length of a toggled fade. */
constexpr double toggledFade = (double) 0.1f;
} // namespace

CommandWiring::CommandWiring (MarlComponent& o) : owner (o) {}

void CommandWiring::incrementZoomLevel()
{
    // The step is relative to the current scale, so 1.0 becomes 1.1. No limit is applied here; the
    // actualSize command goes back to 1.0 through the same call.
    owner.handleUIRescale ((double) juce::Desktop::getInstance().getGlobalScaleFactor() + 0.1);
}

void CommandWiring::decrementZoomLevel()
{
    owner.handleUIRescale ((double) juce::Desktop::getInstance().getGlobalScaleFactor() - 0.1);
}

// Moves the playhead by a signed number of seconds. The transport counts in samples, so the
// position is converted to seconds, shifted and converted back: at 48000 Hz, position 96000 is 2
// s, and 5 s forward gives 336000.
void CommandWiring::adjustPlaybackPosition (double seconds)
{
    auto* transport = owner.audio.transport.get();
    if (transport == nullptr)
        return;
    const double rate = transport->getSampleRate();
    // The rate is the divisor below, so a transport that has none yet is left alone.
    if (rate <= 0.0)
        return;
    const double current = (double) transport->getNextReadPosition() / rate;
    transport->setNextReadPosition ((juce::int64) (rate * (current + seconds)));
}

void CommandWiring::clearSelection()
{
    auto& o = owner;
    if (! o.hasReadyClip())
        return;
    // Only the valid flag is dropped; the selection's bounds are not touched. Both fades go to
    // zero with it. The null undo manager keeps these changes out of any undo history.
    o.currentClip()->state.setProperty ("selection_valid", 0.0, nullptr);
    o.currentClip()->getFadeInTree().setProperty ("fadeDuration", 0.0, nullptr);
    o.currentClip()->getFadeOutTree().setProperty ("fadeDuration", 0.0, nullptr);
    // Has to come after the property changes, because the audio sources are updated from the
    // clip's state as it is now.
    o.transportComponent.updateAudioSourcesFromClipSelection();
}

void CommandWiring::setPlayerGain (float gain)
{
    // The player's gain is atomic: the audio thread reads what the presets
    // and the gain slider store, with no copy of ours to put back.
    owner.audioSourcePlayer.setGain (gain);
}

// The result tells whether the id is known, not whether anything happened: a speed preset without
// a ready clip still returns true. The preset ranges are tested before the switch and rely on
// their ids being consecutive.
bool CommandWiring::perform (int commandId)
{
    using namespace CommandIds;
    auto& o = owner;

    if (commandId >= speedPreset0 && commandId <= speedPreset9)
    {
        if (o.hasReadyClip())
        {
            const double p = speedPercentages[commandId - speedPreset0];
            // The logarithm makes equal speed ratios equal steps: 100 percent gives 0, 200 gives
            // 12 and 400 gives 24, while speeds below 100 come out negative.
            o.currentClip()->state.setProperty ("base_transposition", std::log (p / 100.0) * 17.312340490667562, nullptr);
            o.clipParameterEditor->updateUI();
        }
        return true;
    }
    if (commandId >= volumePreset0 && commandId <= volumePreset9)
    {
        // Decibels become a linear factor: 0 dB gives 1.0 and 24 dB about 15.85. The lowest
        // preset, -70 dB, is about 0.0003 and so not full silence. Dividing by 20.0 rather than 20
        // keeps the fraction, as -8 / 20 in integers would be 0.
        setPlayerGain ((float) std::pow (10.0, volumeLevels[commandId - volumePreset0] / 20.0));
        o.clipParameterEditor->updateUI();
        return true;
    }
    if (commandId >= recallViewPreset1 && commandId <= recallViewPreset5)
    {
        // View presets count from 1, so recallViewPreset1 stores 1. The number is also written to
        // the options, apart from the table's own setting.
        const int preset = commandId - recallViewPreset1 + 1;
        o.resultsComponent.setCurrentViewPreset (preset);
        Options::getInstance()->writeIntOption ("CurrentViewPreset", preset, {});
        o.updateUI();
        return true;
    }

    switch (commandId)
    {
        case preferences: o.showPreferences(); return true;
        case quit: juce::MessageManager::getInstance()->stopDispatchLoop(); return true;
        case importFiles: o.setImportPanelVisible (true); return true;
        case importFromCsv:
            if (! o.importComponent.isVisible())
                o.setImportPanelVisible (true);
            return true;
        case newScene: return true;

        case send:
            // The component is registered before the export starts, so that it can hear notices
            // sent during the start.
            o.exportController.addListener (&o.exportComponent);
            o.exportController.startExport();
            return true;
        // This command and the four after it only set the location; within this handler,
        // startExport is called by send alone.
        case sendToProTools: o.exportController.setLocation ("Pro Tools"); return true;
        case sendToReaper: o.exportController.setLocation ("Reaper"); return true;
        case sendToPremiere: o.exportController.setLocation ("Adobe Premiere"); return true;
        case sendToDragAndDrop: o.exportController.setLocation ("Drag & Drop"); return true;
        case sendToFolder: o.exportController.setLocation ("Folder on Disk"); return true;
        case deleteSounds: o.confirmRemoveSounds(); return true;
        case relink: o.performRelink(); return true;
        case remap: o.performRemap(); return true;
        case addImageToSelected: o.performAddImage ({}); return true;
        case embedMetadata: o.writeDirtyFiles(); return true;
        case repairDatabase: o.performDatabaseRepair(); return true;
        case createCollection: o.collectionsComponent.addNewCollection ("Collection", {}, {}, -1, true, true, true); return true;
        case addSelectionToTarget: o.toggleSelectedCollectionTargets(); return true;
        case resetSort: o.resultsComponent.resetSort(); return true;
        case play:
            // The same as a click on the play button: playback starts from
            // the clip's selection and direction, or stops. A sound whose
            // files could not be opened has nothing to play.
            if (! o.auditionWiring->hasNoSources() && o.audio.readerSource != nullptr)
                o.transportComponent.buttonClicked (&o.transportComponent.playButton);
            // Refreshed even when nothing could be played, so the transport's display matches its
            // state.
            o.transportComponent.updateUI();
            return true;
        case reverse: o.transportComponent.toggleReverse(); return true;

        case fadeIn:
        case fadeOut:
            if (o.currentClip() != nullptr && o.currentClip()->isValid())
            {
                auto fade = commandId == fadeIn ? o.currentClip()->getFadeInTree() : o.currentClip()->getFadeOutTree();
                // The comparison is exact and works because the toggle stores the very same
                // constant. A fade of 0 or of another length, such as 0.5, becomes toggledFade;
                // only a fade equal to it goes back to 0.
                const double f = fade.getProperty ("fadeDuration");
                fade.setProperty ("fadeDuration", f == toggledFade ? 0.0 : toggledFade, nullptr);
            }
            return true;
        // The qualified name is needed: inside this class, plain clearSelection finds the member
        // function before the command id.
        case CommandIds::clearSelection: clearSelection(); return true;

        case showCollectionsPanel:
        case showFileInfoPanel:
        {
            const auto name = commandId == showCollectionsPanel ? Dockable::PanelNames::Collections : Dockable::PanelNames::FileInfo;
            // Each of these commands is a toggle, decided by whether the panel is showing now.
            if (o.isShowingPanel (name))
                o.dockableWindowController->hideComponent (name);
            else
                o.dockableWindowController->showComponent (name);
            return true;
        }
        case showImportPanel: o.setImportPanelVisible (! o.isShowingPanel ("Import")); return true;

        case actualSize: o.handleUIRescale (1.0); return true;
        case zoomIn: incrementZoomLevel(); return true;
        case zoomOut: decrementZoomLevel(); return true;

        case search: o.searchField.searchBox.grabKeyboardFocus(); return true;
        case clearSearch:
            o.triggerSearch ({});
            // JUCE expects a component to be on screen when it takes the keyboard focus, so a
            // hidden search box is passed over.
            if (o.searchField.searchBox.isShowing())
                o.searchField.searchBox.grabKeyboardFocus();
            o.updateUI();
            return true;

        case rewind5Seconds: adjustPlaybackPosition (-5.0); return true;
        case fastForward5Seconds: adjustPlaybackPosition (5.0); return true;
        case seekToStart:
            // Same condition as in adjustPlaybackPosition: without a transport or a sample rate
            // the command does nothing but still counts as handled.
            if (o.audio.transport != nullptr && o.audio.transport->getSampleRate() > 0.0)
                o.audio.transport->setNextReadPosition (0);
            return true;

        case increaseGain:
        case decreaseGain:
        {
            const double step = commandId == increaseGain ? 5.0 : -5.0;
            // A clip without a stored gain counts as 0, so the first increase gives 5 and the
            // first decrease -5. The clip's gain is separate from the player gain that the volume
            // presets set.
            if (o.hasReadyClip())
                o.currentClip()->state.setProperty ("base_gain", (double) o.currentClip()->state.getProperty ("base_gain", 0.0) + step,
                                                    nullptr);
            o.clipParameterEditor->updateUI();
            return true;
        }

        case onlineUserGuide: DesktopLauncher::openLink (HelpInfoConstants::HarkwellManualBaseUrl); return true;
        case offlineUserGuide:
            o.showHelp (ResourceUtilities::getDocumentsFolder().getChildFile ("Harkwell User Guide.pdf").getFullPathName());
            return true;
        case openDiagnosticsFolder:
            o.desktopHandOffs.reveal (ResourceUtilities::getLogDirectory().getChildFile ("harkwell.log"));
            return true;
        case openDatabasesFolder: o.desktopHandOffs.reveal (ResourceUtilities::getDatabaseDirectory()); return true;
        case slackCommunity: DesktopLauncher::openLink (HelpInfoConstants::HarkwellSlackWorkspace); return true;
        case discordServer: DesktopLauncher::openLink (HelpInfoConstants::HarkwellDiscordServer); return true;
        case faq: DesktopLauncher::openLink (HelpInfoConstants::HarkwellFAQBaseUrl); return true;
        case giveFeedback: DesktopLauncher::openLink (HelpInfoConstants::HarkwellReportABug); return true;
        case checkForNewVersion: o.updateChecker.performCheck (true); return true;
        // An id that matches no preset range and no case is reported as not handled, so the caller
        // can tell it apart from a command that had nothing to do.
        default: return false;
    }
}
