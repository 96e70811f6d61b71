/*
 * Describes each command id to JUCE's command manager: the text shown in menus and the key editor,
 * the default shortcuts, and whether the item is greyed out or ticked at that moment. The manager
 * first collects the ids from getAllCommands, then calls getCommandInfo with one id at a time.
 * Live state comes only through the CommandState pointer, which is asked again on each call and
 * never cached, so there is nothing here to refresh when the selection or the panels change.
 * Carrying a command out is left to others.
 */
#include "Commander.h"

#include "UIConstants.h"

namespace
{
using Info = juce::ApplicationCommandInfo;

// Percentages indexed by the distance of an id from speedPreset0, so entry 5 (100 %) belongs to
// speedPreset5. The table needs one entry for each id from speedPreset0 to speedPreset9.
constexpr int speeds[] = { 5, 20, 40, 60, 80, 100, 150, 200, 300, 400 };
// Decibels, indexed in the same way from volumePreset0; entry 6 is 0 dB, no change in level.
constexpr int volumes[] = { -70, -40, -32, -24, -16, -8, 0, 8, 16, 24 };

// On Linux and Windows JUCE gives commandModifier the same value as ctrlModifier, so there a
// shortcut made with either one is pressed with Ctrl. A letter used with one of them is therefore
// taken for the other as well.
const auto command = juce::ModifierKeys::commandModifier;
const auto shift = juce::ModifierKeys::shiftModifier;
const auto ctrl = juce::ModifierKeys::ctrlModifier;

// Fills in the texts under the General category. setInfo also overwrites the flags with 0, which
// means enabled and unticked, so setActive and setTicked must come after this call or their effect
// is lost.
void describe (Info& info, const juce::String& name, const juce::String& description)
{
    info.setInfo (name, description, getCommandCategories().general, 0);
}

// Adds a shortcut to those the command already has; calling it twice gives the command two default
// keys, as deleteSounds does.
void key (Info& info, int keyCode, int modifiers = 0)
{
    info.addDefaultKeypress (keyCode, juce::ModifierKeys (modifiers));
}
} // namespace

const CommandCategories& getCommandCategories()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const CommandCategories categories;
    return categories;
}

// Both pointers are borrowed and never deleted here. A null state is allowed: getCommandInfo then
// reports no selection, no destination and no ticks. A state that is given must stay alive for as
// long as commands are being described.
Commander::Commander (juce::ApplicationCommandManager* manager, CommandState* commandState)
    : commandManager (manager), state (commandState)
{
}

Commander::~Commander()
{
    commandManager = nullptr;
}

void Commander::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    // Takes in both ends of the range and every number between them, so the ids have to stay
    // consecutive. A new id inside the range is offered automatically, but it also needs a case in
    // getCommandInfo to get its own text.
    for (int id = CommandIds::first; id <= CommandIds::last; ++id)
        commands.add (id);
}

bool Commander::perform (const InvocationInfo& info)
{
    // True tells JUCE that the command counts as handled, false that this target did not take it.
    // For these three ids the answer is true although no work is done here.
    return info.commandID == CommandIds::toggleMute || info.commandID == CommandIds::describeLayer
           || info.commandID == CommandIds::describeClip;
}

// Handles the two preset ranges first, then reads the shared state once and picks the command in
// the switch. Within a case the order is describe, then keys, then active or ticked, because
// describe resets the flags.
void Commander::getCommandInfo (juce::CommandID id, Info& info)
{
    using namespace CommandIds;

    // Ten consecutive ids share one rule, so they are worked out instead of listed. speedPreset3
    // gives i = 3, the name "Speed: 40 %" and the key '3'. The range test also keeps the table
    // index between 0 and 9.
    if (id >= speedPreset0 && id <= speedPreset9)
    {
        const int i = id - speedPreset0;
        describe (info, "Speed: " + juce::String (speeds[i]) + " %", {});
        // '0' + i is the character code of the digit. The keys carry no modifier, which keeps them
        // apart from the panel and zoom shortcuts that use digits with the command modifier.
        key (info, '0' + i);
        return;
    }
    // Works like the speed range but sets no default key: volumePreset2 reads entry 2 and becomes
    // "Volume: -32 dB".
    if (id >= volumePreset0 && id <= volumePreset9)
    {
        describe (info, "Volume: " + juce::String (volumes[id - volumePreset0]) + " dB", {});
        return;
    }

    // Can be true only when state is not null; the send case relies on that.
    const bool selection = state != nullptr && state->hasSelectedRows();
    // Without a state the destination is empty, which equals none of the target names below, so no
    // destination is ticked.
    const auto destination = state != nullptr ? state->getSendDestination() : juce::String();
    const auto offWithoutSelection = [&] { info.setActive (selection); };
    // The comparison is exact and case-sensitive, so the text passed in must be the one
    // getSendDestination returns, not the name shown in the menu.
    const auto tickedFor = [&] (const char* target) { info.setTicked (destination == target); };

    switch (id)
    {
        case about: describe (info, "About", "About Velt"); break;
        case preferences:
            describe (info, "Preferences", "Shows the preferences window.");
            key (info, ',', command);
            break;
        case closeWindow: describe (info, "Close Window", "Closes the current window."); break;
        case closeScene: describe (info, "Close Scene", "Closes the current scene"); break;
        case quit: describe (info, "Quit", "Quits Harkwell"); break;
        case runUnitTests:
            // Set directly, not through describe, because it needs its own category and a flag
            // that keeps it out of the key mapping editor. TRANS looks the texts up in the current
            // translation on each call.
            info.setInfo (TRANS ("Unit Tests"), TRANS ("Run Unit Tests for Velt"), TRANS ("Debugging"),
                          Info::hiddenFromKeyEditor);
            break;
        case importFiles: describe (info, "Import...", "Open the file import panel"); break;
        case send:
            describe (info, "Send", "Send a file to the specified export destination");
            // JUCE ignores case when it compares letter keys, so 'S' means the S key alone, not
            // Shift+S. Save Scene uses the same key with the command modifier.
            key (info, 'S');
            // The order matters: with a null state, selection is false and the right-hand side is
            // never evaluated. Swapped round, the call would go through a null pointer.
            info.setActive (selection && state->isExportEnabled());
            break;
        // The five destination commands act like radio buttons: each compares the one current
        // destination with a different text, so at most one of them is ticked.
        case sendToProTools:
            describe (info, "Pro Tools", "Change Send destination to Pro Tools");
            tickedFor ("Pro Tools");
            break;
        case sendToReaper:
            describe (info, "Reaper", "Change Send destination to Reaper");
            tickedFor ("Reaper");
            break;
        case sendToPremiere:
            describe (info, "Premiere", "Change Send destination to Premiere");
            // The menu says "Premiere" but the destination is called "Adobe Premiere"; comparing
            // with the shorter name would never tick the item.
            tickedFor ("Adobe Premiere");
            break;
        case sendToDragAndDrop:
            describe (info, "Drag & Drop", "Change Send destination to Drag & Drop");
            tickedFor ("Drag & Drop");
            break;
        case sendToFolder:
            describe (info, "Folder", "Change Send destination to Folder");
            tickedFor ("Folder on Disk");
            break;
        case developerDebug:
            describe (info, "Debug", "Developer debug");
            key (info, 'd', command | shift);
            break;
        case newScene:
            describe (info, "New Scene", "Creates a new scene");
            key (info, 'n', command);
            break;
        case newSceneFromTemplate:
            describe (info, "New Scene from Template", "Creates a new scene from a template");
            key (info, 'n', command | shift);
            break;
        case openScene: describe (info, "Open Scene", "Opens a scene"); break;
        case closeScene2: describe (info, "Close Scene", "Closes the current scene"); break;
        case saveScene:
            describe (info, "Save Scene", "Saves the current scene");
            key (info, 's', command);
            break;
        case saveSceneAs: describe (info, "Save Scene As...", "Saves the current scene under a different name"); break;
        case saveSceneCopy: describe (info, "Save Scene Copy...", "Saves the current scene under a different name"); break;
        case duplicateScene: describe (info, "Duplicate...", "Duplicates the current scene, including audio files"); break;
        case deleteSounds:
            describe (info, "Delete from Harkwell", {});
            // Both keys are registered because keyboards differ in which of the two they offer for
            // deleting.
            key (info, juce::KeyPress::deleteKey, command);
            key (info, juce::KeyPress::backspaceKey, command);
            offWithoutSelection();
            break;
        case relink:
            describe (info, "Relink...", "Relink missing files");
            offWithoutSelection();
            break;
        case remap:
            describe (info, "Remap...", "Remap missing files");
            offWithoutSelection();
            break;
        case addImageToSelected:
            describe (info, "Add Image to Selected Files...", "Adds an image to use for album art");
            offWithoutSelection();
            break;
        case fadeIn:
            describe (info, "Fade In", "Fade In");
            key (info, 'D');
            offWithoutSelection();
            break;
        case fadeOut:
            describe (info, "Fade Out", "Fade Out");
            key (info, 'G');
            offWithoutSelection();
            break;
        case clearSelection:
            describe (info, "Clear Selection", "Clears the current selection on the audio file, if any");
            // Stays enabled when no rows are selected, since it concerns the selection within the
            // audio file, which CommandState does not report.
            key (info, juce::KeyPress::escapeKey);
            break;
        case showCollectionsPanel:
            describe (info, "Show Collections Panel", "Toggles the Collections Panel");
            key (info, '1', command);
            // The tick follows the panel's visibility when the question is asked, so a panel
            // opened or closed by other means is still shown correctly the next time a menu is
            // built.
            info.setTicked (state != nullptr && state->isShowingPanel (Dockable::PanelNames::Collections));
            break;
        case showFileInfoPanel:
            describe (info, "Show File Info Panel", "Toggles the File Info Panel");
            key (info, '3', command);
            info.setTicked (state != nullptr && state->isShowingPanel (Dockable::PanelNames::FileInfo));
            break;
        case showImportPanel:
            describe (info, "Show Import Panel", "Toggles the Import Panel");
            key (info, '4', command);
            info.setTicked (state != nullptr && state->isShowingPanel ("Import"));
            break;
        case resetSort:
            describe (info, "Reset Sort", "Reset Sort");
            key (info, 'R', ctrl);
            break;
        case actualSize:
            describe (info, "Actual Size", "Returns the Zoom Level to Neutral");
            key (info, '0', command);
            break;
        case zoomIn:
            describe (info, "Zoom In", "Zooms In Entire UI");
            key (info, '=', command);
            break;
        case zoomOut:
            describe (info, "Zoom Out", "Zooms Out Entire UI");
            key (info, '-', command);
            break;
        case recallViewPreset1:
        case recallViewPreset2:
        case recallViewPreset3:
        case recallViewPreset4:
        case recallViewPreset5:
        {
            // Presets count from 1 while the id distance starts at 0: recallViewPreset3 gives 2 +
            // 1 = 3, which is compared with getCurrentViewPreset. The five ids must stay
            // consecutive and in order.
            const int preset = id - recallViewPreset1 + 1;
            describe (info, "Recall View Preset " + juce::String (preset),
                      "Changes the current layout of columns in the results table");
            info.setTicked (state != nullptr && state->getCurrentViewPreset() == preset);
            break;
        }
        case search:
            describe (info, "Search", "Search database");
            key (info, '/');
            break;
        case clearSearch:
            describe (info, "Clear search", "Clear search");
            // Return alone is the shortcut for Seek to start; only the modifier tells the two
            // apart.
            key (info, juce::KeyPress::returnKey, command);
            break;
        case importFromCsv: describe (info, "Import from CSV...", "Import from CSV"); break;
        case embedMetadata:
            describe (info, "Embed metadata for selected...", {});
            offWithoutSelection();
            break;
        case repairDatabase: describe (info, "Repair Database", {}); break;
        case createCollection: describe (info, "Create New", "Creates a new collection"); break;
        case addSelectionToTarget:
            describe (info, "Add Selection to Target Collection", "Adds the selected sounds to the targeted collection");
            key (info, 't');
            // Depends on there being a targeted collection, not on selected rows, so the item can
            // be enabled while nothing is selected.
            info.setActive (state != nullptr && state->hasTargetedCollection());
            break;
        case play:
            describe (info, "Play", {});
            key (info, juce::KeyPress::spaceKey);
            break;
        case reverse:
            describe (info, "Reverse", "Reverse");
            key (info, 'R');
            break;
        case rewind5Seconds:
            describe (info, "Rewind 5 seconds", "Rewind 5 seconds");
            key (info, juce::KeyPress::leftKey);
            break;
        case fastForward5Seconds:
            describe (info, "Fast forward 5 seconds", "Fast forward 5 seconds");
            key (info, juce::KeyPress::rightKey);
            break;
        case seekToStart:
            describe (info, "Seek to start", "Seek to start");
            key (info, juce::KeyPress::returnKey);
            break;
        case increaseGain: describe (info, "Increase by 5%", {}); break;
        case decreaseGain: describe (info, "Decrease by 5%", {}); break;
        case onlineUserGuide: describe (info, "Online User Guide", "Online User Guide (updated regularly)."); break;
        case offlineUserGuide: describe (info, "Offline User Guide", "Offline User Guide (specific to this version)."); break;
        case openDiagnosticsFolder:
            describe (info, "Open Diagnostics Folder", "Open folder containing application diagnostic logs.");
            break;
        case openDatabasesFolder:
            describe (info, "Open Databases Folder", "Open folder containing database and database backups.");
            break;
        case slackCommunity:
            describe (info, "Slack Community", "Get help and join discussion on our Slack Community Workspace");
            break;
        case discordServer: describe (info, "Discord Server", "Get help and join discussion on our Discord Server"); break;
        case faq: describe (info, "FAQ", "FAQ"); break;
        case giveFeedback: describe (info, "Give us Feedback", "Give us Feedback"); break;
        case checkForNewVersion: describe (info, "Check for new version...", "Check for new version..."); break;
        // The commands from here to describeClip call setInfo themselves because describe would
        // file them under General; the category decides the group in which the key editor lists
        // them.
        case toggleMute: info.setInfo ("Toggle Mute", "Toggle layer mute", getCommandCategories().layer, 0); break;
        case toggleSolo: info.setInfo ("Toggle Solo", "Toggle layer solo", getCommandCategories().layer, 0); break;
        case toggleHide: info.setInfo ("Toggle Hide", "Toggle layer hide", getCommandCategories().layer, 0); break;
        case audioSettings: info.setInfo ("Audio Settings", "Audio Settings", getCommandCategories().window, 0); break;
        case describeScene: info.setInfo ("Describe Scene", "Describe Scene", getCommandCategories().debug, 0); break;
        case describeLayer: info.setInfo ("Describe Layer", "Describe Layer", getCommandCategories().debug, 0); break;
        case describeClip: info.setInfo ("Describe Clip", "Describe Clip", getCommandCategories().debug, 0); break;
        // getAllCommands offers the whole id range and JUCE asserts that a registered command has
        // a name, so an id without a case still gets one here.
        default: describe (info, "FIXME", "NOT SET"); break;
    }
}
