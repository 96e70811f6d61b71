#pragma once

#include "ColouredButton.h"
#include "ColouredLabel.h"

#include <functional>

/** What the user can do about a catalogue folder that the database server
    refused to open: put back the newest backup that "Repair Database" made,
    or set the folder aside and start a new, empty catalogue. The refused
    folder is only ever renamed, never deleted. The server does not run on
    the folder while these are done (it refused it). Message thread. */
namespace DamagedCatalogue
{
/** The moment a backup folder's name ("data_<version>_<local time with
        its offset>", as `ResourceUtilities::getBackupFolderName` writes it)
        holds, in milliseconds since 1970 (UTC); -1 when it is no such name. */
juce::int64 backupTime (const juce::String& folderName);

/** The newest backup below the application-data folder whose "db" folder
        holds a catalogue; File() when there is none. */
juce::File findNewestBackup (const juce::File& applicationSupport);

/** Renames the data folder to "<name>_damaged_<date and time>" beside it
        (a number added when that exists); where it went, or File() when it
        could not be renamed. */
juce::File setAside (const juce::File& dataFolder);

/** Sets the data folder aside and puts an empty one in its place. False
        with `error` set when either failed (a folder set aside stays where
        it went; nothing is deleted). */
bool startFresh (const juce::File& dataFolder, juce::File& setAsideTo, juce::String& error);

/** Sets the data folder aside and copies the backup into its place; when
        the copy fails, the partial copy goes and the folder is put back. */
bool restoreBackup (const juce::File& dataFolder, const juce::File& backup, juce::File& setAsideTo, juce::String& error);

/** The server's cause in the user's words. */
juce::String describe (const juce::String& serverCause);
}

/** The content of the dialog that tells the user a catalogue cannot be
    opened: the message and the three choices (the restore only when there is
    a backup). The buttons call the closures. */
class DamagedCatalogueDialog : public juce::Component,
                               public juce::Button::Listener
{
public:
    DamagedCatalogueDialog();
    ~DamagedCatalogueDialog() override;

    /** The message for the refused folder and the server's cause, and the
        restore choice when `newestBackup` names one. */
    void setProblem (const juce::File& dataFolder, const juce::String& serverCause, const juce::File& newestBackup);
    /** Replaces the message (an action that failed says why). */
    void setMessage (const juce::String& text);

    void resized() override;
    void buttonClicked (juce::Button* button) override;

    ColouredLabel messageLabel { {}, 0x2000126 };
    ColouredButton restoreButton { "Restore Backup" };
    ColouredButton startFreshButton { "Start Fresh" };
    ColouredButton quitButton { "Quit" };

    std::function<void()> onRestore = [] {};
    std::function<void()> onStartFresh = [] {};
    std::function<void()> onQuit = [] {};

    static constexpr int dialogWidth = 460;
    static constexpr int dialogHeight = 320;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DamagedCatalogueDialog)
};
