// The command handler: what each command of the command table does.

#include "MarlComponent.h"

#include "CommandIds.h"
#include "DesktopLauncher.h"
#include "HelpInfoConstants.h"
#include "MarlLogger.h"
#include "Options.h"
#include "ResourceUtilities.h"
#include "UIConstants.h"

#include <cmath>

namespace
{
constexpr int speedPercentages[] = { 5, 20, 40, 60, 80, 100, 150, 200, 300, 400 };
constexpr int volumeLevels[] = { -70, -40, -32, -24, -16, -8, 0, 8, 16, 24 };

/** The single-precision 0.1 widened, the length of a toggled fade. */
constexpr double toggledFade = (double) 0.1f;
} // namespace

bool MarlComponent::hasReadyClip() const
{
    return currentClip() != nullptr && (bool) currentClip()->state.getProperty ("clipReady") && currentClip()->isValid();
}

void MarlComponent::incrementZoomLevel()
{
    handleUIRescale ((double) juce::Desktop::getInstance().getGlobalScaleFactor() + 0.1);
}

void MarlComponent::decrementZoomLevel()
{
    handleUIRescale ((double) juce::Desktop::getInstance().getGlobalScaleFactor() - 0.1);
}

void MarlComponent::adjustPlaybackPosition (double seconds)
{
    auto* transport = audio.transport.get();
    if (transport == nullptr)
        return;
    const double rate = transport->getSampleRate();
    if (rate <= 0.0)
        return;
    const double current = (double) transport->getNextReadPosition() / rate;
    transport->setNextReadPosition ((juce::int64) (rate * (current + seconds)));
}

void MarlComponent::clearSelection()
{
    if (! hasReadyClip())
        return;
    currentClip()->state.setProperty ("selection_valid", 0.0, nullptr);
    currentClip()->getFadeInTree().setProperty ("fadeDuration", 0.0, nullptr);
    currentClip()->getFadeOutTree().setProperty ("fadeDuration", 0.0, nullptr);
    transportComponent.updateAudioSourcesFromClipSelection();
}

void MarlComponent::setPlayerGain (float gain)
{
    // The player's gain is atomic: the audio thread reads what the presets
    // and the gain slider store, with no copy of ours to put back.
    audioSourcePlayer.setGain (gain);
}

void MarlComponent::setExportEnabled (bool enabled)
{
    if (enabled == exportEnabled)
        return;
    exportEnabled = enabled;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (this), enabled] {
        if (safe != nullptr)
            safe->exportComponent.exportEnabled (enabled);
    });
}

bool MarlComponent::perform (int commandId)
{
    using namespace CommandIds;

    if (commandId >= speedPreset0 && commandId <= speedPreset9)
    {
        if (hasReadyClip())
        {
            const double p = speedPercentages[commandId - speedPreset0];
            currentClip()->state.setProperty ("base_transposition", std::log (p / 100.0) * 17.312340490667562, nullptr);
            clipParameterEditor->updateUI();
        }
        return true;
    }
    if (commandId >= volumePreset0 && commandId <= volumePreset9)
    {
        setPlayerGain ((float) std::pow (10.0, volumeLevels[commandId - volumePreset0] / 20.0));
        clipParameterEditor->updateUI();
        return true;
    }
    if (commandId >= recallViewPreset1 && commandId <= recallViewPreset5)
    {
        const int preset = commandId - recallViewPreset1 + 1;
        resultsComponent.setCurrentViewPreset (preset);
        Options::getInstance()->writeIntOption ("CurrentViewPreset", preset, {});
        updateUI();
        return true;
    }

    switch (commandId)
    {
        case preferences: showPreferences(); return true;
        case quit: juce::MessageManager::getInstance()->stopDispatchLoop(); return true;
        case importFiles: setImportPanelVisible (true); return true;
        case importFromCsv:
            if (! importComponent.isVisible())
                setImportPanelVisible (true);
            return true;
        case newScene: return true;

        case send:
            exportController.addListener (&exportComponent);
            exportController.startExport();
            return true;
        case sendToProTools: exportController.setLocation ("Pro Tools"); return true;
        case sendToReaper: exportController.setLocation ("Reaper"); return true;
        case sendToPremiere: exportController.setLocation ("Adobe Premiere"); return true;
        case sendToDragAndDrop: exportController.setLocation ("Drag & Drop"); return true;
        case sendToFolder: exportController.setLocation ("Folder on Disk"); return true;
        case deleteSounds: confirmRemoveSounds(); return true;
        case relink: performRelink(); return true;
        case remap: performRemap(); return true;
        case addImageToSelected: performAddImage ({}); return true;
        case embedMetadata: writeDirtyFiles(); return true;
        case repairDatabase: performDatabaseRepair(); return true;
        case createCollection: collectionsComponent.addNewCollection ("Collection", {}, {}, -1, true, true, true); return true;
        case addSelectionToTarget: toggleSelectedCollectionTargets(); return true;
        case resetSort: resultsComponent.resetSort(); return true;
        case play:
            // The same as a click on the play button: playback starts from
            // the clip's selection and direction, or stops. A sound whose
            // files could not be opened has nothing to play.
            if (! auditionWiring->hasNoSources() && audio.readerSource != nullptr)
                transportComponent.buttonClicked (&transportComponent.playButton);
            transportComponent.updateUI();
            return true;
        case reverse: transportComponent.toggleReverse(); return true;

        case fadeIn:
        case fadeOut:
            if (currentClip() != nullptr && currentClip()->isValid())
            {
                auto fade = commandId == fadeIn ? currentClip()->getFadeInTree() : currentClip()->getFadeOutTree();
                const double f = fade.getProperty ("fadeDuration");
                fade.setProperty ("fadeDuration", f == toggledFade ? 0.0 : toggledFade, nullptr);
            }
            return true;
        case CommandIds::clearSelection: clearSelection(); return true;

        case showCollectionsPanel:
        case showFileInfoPanel:
        {
            const auto name = commandId == showCollectionsPanel ? Dockable::PanelNames::Collections : Dockable::PanelNames::FileInfo;
            if (isShowingPanel (name))
                dockableWindowController->hideComponent (name);
            else
                dockableWindowController->showComponent (name);
            return true;
        }
        case showImportPanel: setImportPanelVisible (! isShowingPanel ("Import")); return true;

        case actualSize: handleUIRescale (1.0); return true;
        case zoomIn: incrementZoomLevel(); return true;
        case zoomOut: decrementZoomLevel(); return true;

        case search: searchField.searchBox.grabKeyboardFocus(); return true;
        case clearSearch:
            triggerSearch ({});
            if (searchField.searchBox.isShowing())
                searchField.searchBox.grabKeyboardFocus();
            updateUI();
            return true;

        case rewind5Seconds: adjustPlaybackPosition (-5.0); return true;
        case fastForward5Seconds: adjustPlaybackPosition (5.0); return true;
        case seekToStart:
            if (audio.transport != nullptr && audio.transport->getSampleRate() > 0.0)
                audio.transport->setNextReadPosition (0);
            return true;

        case increaseGain:
        case decreaseGain:
        {
            const double step = commandId == increaseGain ? 5.0 : -5.0;
            if (hasReadyClip())
                currentClip()->state.setProperty ("base_gain", (double) currentClip()->state.getProperty ("base_gain", 0.0) + step,
                                                  nullptr);
            clipParameterEditor->updateUI();
            return true;
        }

        case onlineUserGuide: DesktopLauncher::openLink (HelpInfoConstants::HarkwellManualBaseUrl); return true;
        case offlineUserGuide:
            showHelp (ResourceUtilities::getDocumentsFolder().getChildFile ("Harkwell User Guide.pdf").getFullPathName());
            return true;
        case openDiagnosticsFolder:
            desktopHandOffs.reveal (ResourceUtilities::getLogDirectory().getChildFile ("harkwell.log"));
            return true;
        case openDatabasesFolder: desktopHandOffs.reveal (ResourceUtilities::getDatabaseDirectory()); return true;
        case slackCommunity: DesktopLauncher::openLink (HelpInfoConstants::HarkwellSlackWorkspace); return true;
        case discordServer: DesktopLauncher::openLink (HelpInfoConstants::HarkwellDiscordServer); return true;
        case faq: DesktopLauncher::openLink (HelpInfoConstants::HarkwellFAQBaseUrl); return true;
        case giveFeedback: DesktopLauncher::openLink (HelpInfoConstants::HarkwellReportABug); return true;
        case checkForNewVersion: updateChecker.performCheck (true); return true;
        default: return false;
    }
}
