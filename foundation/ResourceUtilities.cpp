/*
 * Derives all locations from two roots, the bundle folder and the application-data folder, either
 * of which an environment variable can replace, and copies the database folder out to a backup and
 * back again. Among the location getters only those for the database and log folders create
 * anything on disk. Backup and restore both start from the database getter, so a missing database
 * folder is created before either one works on it. Restore takes the path that a backup returned;
 * failure is an empty string from the backup and false from the restore.
 */
#include "ResourceUtilities.h"

#include "MarlLogger.h"
#include "VersionUtilities.h"

#include <cstdlib>
#include <sys/stat.h>
#include <ctime>

// An unset variable and an empty one both give the invalid File, which callers compare with
// juce::File() to fall back to the normal location.
juce::File ResourceUtilities::environmentFolder (const char* variableName)
{
    if (const char* value = std::getenv (variableName))
        if (*value != 0)
            return juce::File (juce::String::fromUTF8 (value));

    return {};
}

juce::File ResourceUtilities::getBundleFolder()
{
    const auto overridden = environmentFolder ("HARKWELL_BUNDLE_DIR");
    if (overridden != juce::File())
        return overridden;

    return juce::File::getSpecialLocation (juce::File::currentApplicationFile).getParentDirectory();
}

juce::File ResourceUtilities::getResourcesFolder()
{
    return getBundleFolder().getChildFile ("Contents").getChildFile ("Resources");
}

juce::File ResourceUtilities::getDocumentsFolder()
{
    return getResourcesFolder().getChildFile ("Docs");
}

juce::File ResourceUtilities::getImagesFolder()
{
    return getResourcesFolder().getChildFile ("Images");
}

juce::File ResourceUtilities::getApplicationSupportDirectory()
{
    const auto overridden = environmentFolder ("HARKWELL_APPDATA_DIR");
    if (overridden != juce::File())
        return overridden;

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Holtmark")
        .getChildFile ("Harkwell");
}

namespace
{
juce::File createdWhenMissing (const juce::File& folder)
{
    // A plain file of that name also counts as existing, so it is left alone and returned as it
    // is.
    if (folder.getFullPathName().isEmpty() || ! folder.exists())
        folder.createDirectory();

    return folder;
}
} // namespace

juce::File ResourceUtilities::getDatabaseDirectory()
{
    return createdWhenMissing (getApplicationSupportDirectory().getChildFile ("data").getChildFile ("db"));
}

juce::File ResourceUtilities::getLogDirectory()
{
    return createdWhenMissing (getApplicationSupportDirectory().getChildFile ("diagnosticlogs"));
}

bool ResourceUtilities::isValidPathForOS (const juce::String& path)
{
    if (path.isEmpty())
        return false;

    const auto c = path[0];
    // A one-character path has no second character; zero stands in for it, so the colon tests
    // below fail.
    const auto s = path.length() > 1 ? path[1] : juce::juce_wchar (0);
    // The JUCE values for the single Windows versions all contain the Windows bit, so masking
    // finds the family whatever the version.
    const bool windows = (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Windows) != 0;

    if (c == '/' || c == '~')
        return windows ? s == ':' : true;

    if (c == '\\')
        return windows;

    // A colon in second place is taken for a drive letter: "C:/Sounds" passes on Windows only, and
    // so does a relative name such as "a:b".
    if (s == ':')
        return windows;

    return true;
}

bool ResourceUtilities::pathExists (const juce::String& path)
{
    if (! isValidPathForOS (path))
        return false;

    // Taken literally: not normalised, no "~" expansion, and a relative path
    // is tested against the working folder.
    struct stat info
    {
    };
    // stat follows symbolic links, so a link whose target is gone counts as missing, as does a
    // path that cannot be reached for lack of permission.
    return ::stat (path.toRawUTF8(), &info) == 0;
}

namespace
{
/** ISO 8601 local time with milliseconds and zone offset, as used in backup
    folder names before the separators are replaced. */
juce::String isoLocalTime (juce::int64 millisSinceEpoch)
{
    const auto seconds = static_cast<std::time_t> (millisSinceEpoch / 1000);
    const auto millis = static_cast<int> (millisSinceEpoch % 1000);

    std::tm local {};
    localtime_r (&seconds, &local);

    // The width of 6 covers the point and the decimals, so 7 seconds and 250 milliseconds become
    // "07.250".
    auto text = juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%06.03f",
                                         local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                         local.tm_hour, local.tm_min,
                                         local.tm_sec + millis / 1000.0);

    const long offsetSeconds = local.tm_gmtoff;
    if (offsetSeconds == 0)
        return text + "Z";

    const auto offsetMinutes = offsetSeconds / 60;
    // The sign comes from the hours alone, hence the absolute value for the minutes: -12600
    // seconds are -210 minutes, giving "-03:30".
    return text + juce::String::formatted ("%+03d:%02d", static_cast<int> (offsetMinutes / 60), static_cast<int> (std::labs (offsetMinutes % 60)));
}
} // namespace

juce::String ResourceUtilities::getBackupFolderName (juce::int64 millisSinceEpoch)
{
    // Each character is mapped once, so a colon that became "-" is not turned into "." afterwards.
    // This also changes a negative zone offset: "-03:30" ends up as ".03-30".
    const auto timeText = isoLocalTime (millisSinceEpoch).replaceCharacters ("-:", ".-");
    return "data_" + VersionUtilities::getVersionString() + "_" + timeText;
}

juce::String ResourceUtilities::createDataBackup()
{
    const auto now = juce::Time::currentTimeMillis();
    const auto databaseFolder = getDatabaseDirectory();

    const auto backupFolder = getApplicationSupportDirectory().getChildFile (getBackupFolderName (now)).getChildFile ("db");

    MarlLogger::getInstance().logVerbose ("ResourceUtilities::createDataBackup",
                                          "Saving database backup to: " + backupFolder.getFullPathName());

    // This creates the dated parent folder as well; when it fails, no copy is attempted.
    if (! backupFolder.createDirectory())
        return {};

    if (! databaseFolder.copyDirectoryTo (backupFolder))
        return {};

    return backupFolder.getFullPathName();
}

bool ResourceUtilities::restoreDataBackup (const juce::String& backupPath)
{
    const auto databaseFolder = getDatabaseDirectory();

    MarlLogger::getInstance().logVerbose ("ResourceUtilities::createDataBackup",
                                          "Restoring database backup: " + backupPath);

    // Without a backup to copy, moving the database away would leave the
    // application with nothing: keep the folder where it is.
    if (backupPath.isEmpty() || ! juce::File::isAbsolutePath (backupPath) || ! juce::File (backupPath).isDirectory())
        return false;

    const juce::File backupFolder (backupPath);

    // Moving the database folder aside would carry such a backup away with it, and the copy would
    // then find no source.
    if (backupFolder == databaseFolder || backupFolder.isAChildOf (databaseFolder))
        return false;

    // The old folder is set aside first and goes to the Trash only once the
    // copy is complete; a failed copy puts it back.
    const auto aside = databaseFolder.getParentDirectory()
                           .getNonexistentChildFile (databaseFolder.getFileName() + "_replaced", "", false);
    // The getter above has already tried to create the folder, so this is false only when that
    // failed; there is then nothing to set aside or put back.
    const bool hadFolder = databaseFolder.exists();
    if (hadFolder && ! databaseFolder.moveFileTo (aside))
        return false;

    if (! backupFolder.copyDirectoryTo (databaseFolder))
    {
        // The partial copy occupies the name that the old folder needs, so it has to go before the
        // move back.
        databaseFolder.deleteRecursively();
        if (hadFolder && ! aside.moveFileTo (databaseFolder))
            MarlLogger::getInstance().logError ("ResourceUtilities::restoreDataBackup",
                                                "The database folder could not be put back; it is at " + aside.getFullPathName());
        return false;
    }

    // Where there is no Trash the old folder stays aside.
    if (hadFolder)
        aside.moveToTrash();
    return true;
}
