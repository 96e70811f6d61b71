#pragma once

#include <juce_core/juce_core.h>

/** Where the application's files live: the read-only resources of the
    bundle, the per-user application-data folder with its database and log
    folders, and the database backups taken before a repair.

    Static functions only; holds no state, every location is computed afresh.
    All functions may be called from any thread.

    On Linux the bundle is the folder of the running executable (the build
    lays out "Harkwell/" with the executable and "Contents/Resources/" beside
    it). The environment variable HARKWELL_BUNDLE_DIR, when set and not
    empty, names the bundle folder instead; test executables use it.

    The application-data folder is the user's application-data folder
    ($XDG_CONFIG_HOME or ~/.config on Linux), then "Application Support",
    "Holtmark", "Harkwell". The environment variable HARKWELL_APPDATA_DIR,
    when set and not empty, replaces that whole folder; it is read only by
    tests and scripts, so that they never touch the user's real data. */
class ResourceUtilities
{
public:
    ResourceUtilities() = delete;

    /** The application bundle folder (see the class comment). */
    static juce::File getBundleFolder();

    /** The bundle's "Contents/Resources" folder (themes, and the database
        server executables), whether or not it exists. */
    static juce::File getResourcesFolder();

    /** The bundle's "Contents/Resources/Docs" folder, whether or not it exists. */
    static juce::File getDocumentsFolder();

    /** The bundle's "Contents/Resources/Images" folder, whether or not it exists. */
    static juce::File getImagesFolder();

    /** The root of all the product's data files. Not created here. */
    static juce::File getApplicationSupportDirectory();

    /** "data/db" below the application-data folder; created with its parents
        when missing. Returned whether or not the creation succeeded. */
    static juce::File getDatabaseDirectory();

    /** "diagnosticlogs" below the application-data folder; created when
        missing. Returned whether or not the creation succeeded. */
    static juce::File getLogDirectory();

    /** Whether the path has a form the running platform can use: refused only
        when empty or in the other platform family's absolute form (a leading
        backslash or a drive letter on macOS and Linux; a leading "/" or "~"
        on Windows). Relative paths pass. */
    static bool isValidPathForOS (const juce::String& path);

    /** isValidPathForOS and the path, taken literally (a relative path is
        resolved against the working folder), names an existing file or folder. */
    static bool pathExists (const juce::String& path);

    /** Copies the database folder into "data_<version>_<time>/db" below the
        application-data folder. Returns the full path of that "db" folder, or
        an empty string when no usable backup was made. Message thread. */
    static juce::String createDataBackup();

    /** Replaces the database folder by a copy of the backup folder. The old
        database folder goes to the Trash, or, where there is none, is moved
        aside next to itself. An empty backup path or one that names no
        folder is refused (false) and the database folder stays in place.
        Returns true when the copy succeeded. Message thread. */
    static bool restoreDataBackup (const juce::String& backupPath);

    /** The backup folder name for a moment: "data_" + version + "_" + the
        local time in ISO 8601 form with milliseconds and zone offset ("Z" on
        UTC), with "-" replaced by "." and ":" by "-"
        (data_3.1.0_2026.03.14T09-05-07.250+01-00). */
    static juce::String getBackupFolderName (juce::int64 millisSinceEpoch);

private:
    static juce::File environmentFolder (const char* variableName);
};
