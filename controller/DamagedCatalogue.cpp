/*
 * Finds the newest usable backup of a catalogue, moves a refused data folder out of the way and
 * puts an empty folder or a copy of the backup in its place. The dialog below only shows the
 * problem and forwards the user's choice through its closures; it does not touch the folders
 * itself. Both repairs rename the data folder first and stop if that fails, so the old files are
 * kept before anything new is written.
 */
#include "DamagedCatalogue.h"

#include "MarlLogger.h"

#include <ctime>

namespace
{
const juce::String source ("MarlComponent::showDatabaseFailure:");

// Reads exactly count decimal digits from start, for example "07" gives 0, then 0 * 10 + 7 = 7.
// The caller must have checked that the text is long enough. After a false return, value may hold
// a partial number.
bool digitsAt (const juce::String& text, int start, int count, int& value)
{
    value = 0;
    for (int i = start; i < start + count; ++i)
    {
        const auto c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (int) (c - '0');
    }
    return true;
}

/** A catalogue folder holds the server's storage file. */
bool holdsCatalogue (const juce::File& folder)
{
    // getSize gives 0 for a missing file, so a missing and an empty storage file both count as no
    // catalogue.
    return folder.getChildFile ("docserver.sqlite").getSize() > 0;
}
} // namespace

namespace DamagedCatalogue
{
// The time is taken after the last underscore, so underscores in the version part do no harm.
juce::int64 backupTime (const juce::String& folderName)
{
    if (! folderName.startsWith ("data_"))
        return -1;
    // "YYYY.MM.DDTHH-MM-SS.mmm" and "Z", "+HH-MM" or ".HH-MM" (a negative offset).
    const auto t = folderName.fromLastOccurrenceOf ("_", false, false);
    int year, month, day, hour, minute, second, millis;
    // The date and time fill 23 characters and the zone needs at least one more, hence 24. The
    // length test comes first because the later ones read fixed positions.
    if (t.length() < 24 || ! digitsAt (t, 0, 4, year) || t[4] != '.' || ! digitsAt (t, 5, 2, month) || t[7] != '.'
        || ! digitsAt (t, 8, 2, day) || t[10] != 'T' || ! digitsAt (t, 11, 2, hour) || t[13] != '-' || ! digitsAt (t, 14, 2, minute)
        || t[16] != '-' || ! digitsAt (t, 17, 2, second) || t[19] != '.' || ! digitsAt (t, 20, 3, millis))
        return -1;
    // "+02-00" gives 120 minutes, and ".05-30" gives -(5 * 60 + 30) = -330.
    const auto zone = t.substring (23);
    int offsetMinutes = 0;
    if (zone != "Z")
    {
        int offsetHours, offsetRest;
        if (zone.length() != 6 || (zone[0] != '+' && zone[0] != '.') || ! digitsAt (zone, 1, 2, offsetHours) || zone[3] != '-'
            || ! digitsAt (zone, 4, 2, offsetRest))
            return -1;
        offsetMinutes = (offsetHours * 60 + offsetRest) * (zone[0] == '+' ? 1 : -1);
    }
    std::tm local {};
    // std::tm counts years from 1900 and months from 0.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // timegm reads the fields as UTC whatever the machine's own zone, so the offset from the name
    // is taken off afterwards: 12:00 at "+02-00" loses 120 * 60 = 7200 seconds and becomes 10:00
    // UTC.
    const auto asUtc = (juce::int64)::timegm (&local);
    return (asUtc - offsetMinutes * 60) * 1000 + millis;
}

juce::File findNewestBackup (const juce::File& applicationSupport)
{
    juce::File newest;
    // Starting at -1 also rejects names that do not parse, since backupTime returns -1 for them
    // and the comparison is strict.
    juce::int64 newestTime = -1;
    for (const auto& folder : applicationSupport.findChildFiles (juce::File::findDirectories, false, "data_*"))
    {
        const auto time = backupTime (folder.getFileName());
        const auto db = folder.getChildFile ("db");
        if (time > newestTime && holdsCatalogue (db))
        {
            // The result is the "db" folder inside the backup, ready to be copied; the dialog goes
            // up to its parent for the name it shows.
            newest = db;
            newestTime = time;
        }
    }
    return newest;
}

juce::File setAside (const juce::File& dataFolder)
{
    // A data folder that does not exist gives File() too, which the callers report as a failed
    // rename.
    if (! dataFolder.exists())
        return {};
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");
    // The new name is a sibling of the old one, such as "db_damaged_2024-03-05_14-07-09" for a
    // folder called "db".
    const auto aside = dataFolder.getParentDirectory().getNonexistentChildFile (dataFolder.getFileName() + "_damaged_" + stamp, {}, false);
    if (! dataFolder.moveFileTo (aside))
        return {};
    MarlLogger::getInstance().logWarning (source, "The catalogue folder " + dataFolder.getFullPathName() + " was set aside as "
                                                      + aside.getFullPathName());
    return aside;
}

bool startFresh (const juce::File& dataFolder, juce::File& setAsideTo, juce::String& error)
{
    setAsideTo = setAside (dataFolder);
    if (setAsideTo == juce::File())
    {
        error = "The folder " + dataFolder.getFullPathName() + " could not be renamed.";
        return false;
    }
    // At this point the old folder has already moved, and setAsideTo tells the caller where, even
    // though the call fails.
    if (! dataFolder.createDirectory())
    {
        error = "A new folder could not be made at " + dataFolder.getFullPathName() + ".";
        return false;
    }
    return true;
}

bool restoreBackup (const juce::File& dataFolder, const juce::File& backup, juce::File& setAsideTo, juce::String& error)
{
    // Checked before anything moves, so an unusable backup leaves the data folder as it was.
    if (! holdsCatalogue (backup))
    {
        error = "The backup " + backup.getFullPathName() + " holds no catalogue.";
        return false;
    }
    setAsideTo = setAside (dataFolder);
    if (setAsideTo == juce::File())
    {
        error = "The folder " + dataFolder.getFullPathName() + " could not be renamed.";
        return false;
    }
    if (! backup.copyDirectoryTo (dataFolder))
    {
        // The partial copy has to go first to free the path for the move back. setAsideTo is
        // cleared only if that move works; otherwise it still names where the old folder lies.
        dataFolder.deleteRecursively();
        if (setAsideTo.moveFileTo (dataFolder))
            setAsideTo = juce::File();
        error = "The backup " + backup.getFullPathName() + " could not be copied into " + dataFolder.getFullPathName() + ".";
        return false;
    }
    MarlLogger::getInstance().logWarning (source, "The catalogue backup " + backup.getFullPathName() + " was put back");
    return true;
}

juce::String describe (const juce::String& serverCause)
{
    // Matches the system's error texts inside the server's message. A full disk is tested first
    // and wins if several texts occur; an unknown cause is quoted in the last answer.
    if (serverCause.contains ("No space left on device"))
        return "The disk that holds it is full. Free some space on it, then start Harkwell again.";
    if (serverCause.contains ("Permission denied") || serverCause.contains ("Read-only file system")
        || serverCause.contains ("Operation not permitted"))
        return "Harkwell is not allowed to write to it. Check the folder's permissions, then start Harkwell again.";
    return "Its files are damaged or missing (" + serverCause + ").";
}
} // namespace DamagedCatalogue

//==============================================================================
DamagedCatalogueDialog::DamagedCatalogueDialog()
{
    messageLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (messageLabel);
    for (auto* button : { &restoreButton, &startFreshButton, &quitButton })
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    // Stays hidden until setProblem is given a backup.
    restoreButton.setVisible (false);
}

DamagedCatalogueDialog::~DamagedCatalogueDialog()
{
    for (auto* button : { &restoreButton, &startFreshButton, &quitButton })
        button->removeListener (this);
}

void DamagedCatalogueDialog::setProblem (const juce::File& dataFolder, const juce::String& serverCause, const juce::File& newestBackup)
{
    const bool canRestore = newestBackup != juce::File();
    juce::String text = "Harkwell could not open its catalogue in " + dataFolder.getFullPathName() + ".\n"
                        + DamagedCatalogue::describe (serverCause) + "\n\n";
    if (canRestore)
        text << "Restore Backup puts back the newest backup (" << newestBackup.getParentDirectory().getFileName() << "). ";
    text << "Start Fresh sets the folder aside (renamed beside it, not deleted) and starts a new, empty catalogue.";
    // Set before setMessage, whose call to resized gives room only to visible buttons.
    restoreButton.setVisible (canRestore);
    setMessage (text);
}

void DamagedCatalogueDialog::setMessage (const juce::String& text)
{
    messageLabel.setText (text, juce::dontSendNotification);
    resized();
}

void DamagedCatalogueDialog::resized()
{
    auto area = getLocalBounds();
    auto row = area.removeFromBottom (juce::jmin (24, area.getHeight()));
    messageLabel.setBounds (area.reduced (0, 4));
    // Placed from the right edge inwards, so the row reads Restore Backup, Start Fresh, Quit. A
    // hidden button leaves no gap. The jmin calls keep widths within what is left of the row: with
    // 460 to fill, a 40 wide text takes 64 and a gap of 10, leaving 386.
    for (auto* button : { &quitButton, &startFreshButton, &restoreButton })
    {
        if (! button->isVisible())
            continue;
        const int width = juce::jmin (row.getWidth(), juce::Font().getStringWidth (button->getButtonText()) + 24);
        button->setBounds (row.removeFromRight (width));
        row.removeFromRight (juce::jmin (10, row.getWidth()));
    }
}

void DamagedCatalogueDialog::buttonClicked (juce::Button* button)
{
    // Copies: a closure may replace this dialog.
    std::function<void()> callback;
    if (button == &restoreButton)
        callback = onRestore;
    else if (button == &startFreshButton)
        callback = onStartFresh;
    else if (button == &quitButton)
        callback = onQuit;
    // An empty closure is skipped. Nothing after the call may use a member, as the dialog may be
    // gone by then.
    if (callback)
        callback();
}
