/*
 * Maps a number to a fixed text through a single switch that keeps no state. Short control labels
 * and long help pages share one range of ids, so the number alone decides which kind of text a
 * caller gets. Apart from id 25, whose words come from HelpInfoText, the texts are written out
 * here and are returned exactly as they stand.
 */
#include "Tooltip.h"

#include "HelpInfoText.h"

// The id is a plain int with no enum behind it, so the compiler cannot notice a wrong number.
// Giving an existing text another id changes what every caller using the old number shows. The
// string is returned by value, so a caller may alter its copy freely.
juce::String Tooltip::getTooltipText (int id)
{
    // Each case returns, so no break is needed and nothing falls through. Ids 0 to 27 are all
    // taken; a new text needs a case of its own, and the compiler rejects a number used twice.
    switch (id)
    {
        case 0:
            // The texts are decoded as UTF-8, so accented letters or curly quotes could be added
            // to a literal in a source file saved in that encoding. The plain juce::String
            // constructor expects ASCII only.
            return juce::String::fromUTF8 ("Lock Filter");
        case 1:
            return juce::String::fromUTF8 ("Search Box");
        case 2:
            return juce::String::fromUTF8 ("Database Selector");
        case 3:
            return juce::String::fromUTF8 ("View Presets");
        case 4:
            return juce::String::fromUTF8 ("Randomizer");
        case 5:
            return juce::String::fromUTF8 ("Show Browser");
        case 6:
            return juce::String::fromUTF8 ("Show Inspector");
        case 7:
            return juce::String::fromUTF8 ("Play");
        case 8:
            return juce::String::fromUTF8 ("Loop");
        case 9:
            return juce::String::fromUTF8 ("Reverse");
        case 10:
            return juce::String::fromUTF8 ("Speed");
        case 11:
            return juce::String::fromUTF8 ("Gain");
        case 12:
            return juce::String::fromUTF8 ("Channel Selector");
        case 13:
            return juce::String::fromUTF8 ("Sum to Mono");
        case 14:
            return juce::String::fromUTF8 ("Show User Info");
        case 15:
            // From here on most entries are full sentences instead of labels, so whatever shows
            // them needs room for several lines.
            return juce::String::fromUTF8 ("Targets this collection as a shortcut for adding sounds. When target is selected, use keyboard shortcut 'T' or the target icon or context menu for sounds in the results list to add the selected sound(s) to this collection.");
        case 16:
            return juce::String::fromUTF8 ("How does it work?|Select the audio output device to use for Harkwell sound effect playback monitoring.  If you experience audio dropouts (pops, clicks) or Harkwell becomes unresponsive, try increasing the 'Audio Buffer Size' and/or selecting a different output device.\nNote: Enabling the 'Follow System Output Device' option will disable all manual audio device options, and instead Harkwell will automatically switch to the current default output device assigned by the operating system.  In some cases this can conflict with other audio software using the same option/device and should be disabled (unchecked) in this case.");
        // Ids 16, 17, 19, 20, 21 and 22 begin with "How does it work?" and a bar. The bar is an
        // ordinary character here: nothing in this function splits the text, and the caller
        // receives it along with the rest. Keep it when editing these entries.
        case 17:
            return juce::String::fromUTF8 ("How does it work?|\n\nUse Thesaurus: If enabled, a thesaurus is used on your search terms to expand your search results. For example, search term \"whoosh\" will also include thesaurus entries like \"woosh\", \"swish\", and \"swoosh\".\n\nTranslate Searches: Translates the words you type into the search bar(Source language) to find search results in the Target language.At this time, this preference will only work for cloud results, not for local files.\n\nUse Ranked Results: If enabled, the database will pre-sort the results by filtering those containing multiple matches and in indexed fields to the top of the list.  Note: Currently, the database only scores results using exact match terms.\n\nSearch Term Highlights: In the search results windows, enables highlighting matching search term text and/or text background for better visibility/accessibility.\n\n");
        // Two line breaks follow the bar and separate the paragraphs, and two more end the text.
        // The quotes around the sample words are escaped, since a bare one would end the literal.
        case 18:
            return juce::String::fromUTF8 ("Choose how to handle Harkwell software updates.");
        // This entry has no heading and no bar, although its neighbours do, so code that looks for
        // a bar must also cope with a text that has none.
        case 19:
            return juce::String::fromUTF8 ("How does it work?|\n\nSkip Buy Sounds Popup: When enabled, skips the confirmation popup before using credits to purchase a sound and goes straight to the export process.\n\nFocus DAW Window after export: Enables or disables focusing the target DAW after a sound has been exported/spotted to the target.  Disabling this can help keep Harkwell in the foreground, and prevent the target DAW from stealing focus when performing multiple export operations.\n\nFocus file/folder after export: Enables or disables focusing the macOS Finder or Windows Explorer window after a sound has been exported/spotted to the target file/folder.  Disabling this can help keep Harkwell in the foreground, and prevent the target folder from stealing focus while performing multiple export operations.\n\nAutomatically scan watched folders: When enabled, Harkwell performs a full rescan of all watched folders on startup and when file system changes are detected.  When disabled, Harkwell only checks for changes and marks out-of-date folders - rescan individual folders manually to update them.\n");
        // The text names both Finder and Explorer, because the same words are returned on each
        // platform. The setting names are typed in by hand, so renaming a setting elsewhere does
        // not change them here.
        case 20:
            return juce::String::fromUTF8 ("How does it work?|In the left (Current Path) column, enter the original directory where the missing audio file(s) no longer exist.  Then, in the right (Mapped To) column, select the existing directory where the missing audio files can be found.  The check-mark for the row will turn green when a valid path is entered in 'Mapped To'. Click the check-mark next to the new path to create a new mapping for that path, and Harkwell will automatically load any missing files from the new location instead.  Note: that there can be only one map (or alias) per missing source directory.  However, multiple source directories can point to the same map (alias).");
        // One long paragraph without a single line break, so any wrapping is up to the component
        // that shows it.
        case 21:
            return juce::String::fromUTF8 ("How does it work?|Advanced Options:\n\nOffline Mode: Allows Harkwell to run in 'offline mode' for systems with restricted internet connections.  Note: that cloud based collections cannot be accessed, and certain sharing and permissions options may be unavailable while in 'offline-mode'.\n\nRepair Database: Attempts to find orphaned or missing collections, and either adopts or abandons them accordingly.  This operation can potentially reunite child Collections with their parents after being separated so that they appear again in the Collection tree.  Warning!  This operation creates a backup of the database in case the operation fails.  Generally, this operation should only be invoked at the direction of HOLT/Harkwell support personnel.\n\nReset All Colour Tags: Resets and removes any custom colour tag assigned to a specific sound UID.  Note:  Tags are currently stored in the local database only and are not synced with the cloud.  This operation will reset Tags across all users of this system.\n\nAuto-Hide Target Column when no Target Collection is Active: Determines the behaviour of the Target column in the Results List when a Collection is Targeted.  When deselected, the Target column will remain visible always unless explicitly hidden via the Results Header.\n\nDefault Log Level: determines how much debug information is collected while Harkwell is running.  Warning!!! This can adversely affect performance!  If you are experiencing any issues with Harkwell, increasing the log level (e.g. Verbose) can help provide additional information to the dev team for analysis.  Or, if Harkwell is running smoothly, decreasing the level (e.g. Errors) may provide a small performance boost.  Generally, this option should be left at the default level unless otherwise instructed by the Harkwell dev team.\n\nLog Categories: Provides option to toggle on/off logging for various application functional categories, such as; Database, Startup, ApiClient, etc. to provide focused real-time logging when debugging specific aspects of the application.  Category is the lowest level of logging and will always be logged as long as the category option is enabled, and can be isolated further by setting the debug level to 'Category'.  Typically, the category options should remain disabled unless HOLT support personel request category specific logs provided.\n\nGraphics Rendering: CoreGraphics / OpenGL hardware rendering can significantly improve performance on systems with newer GPUs by offloading certain graphics drawing to the GPU and freeing up more CPU cycles for other application processes.  If the application is sluggish while using CoreGraphics / OpenGL rendering, using the Software Renderer can provide a more stable / consistent experience, especially on older systems.\nThere are three rendering engines available for Windows and Macintosh:\n  *\tSoftware Renderer:\t(Windows and Macintosh)\n  *\tCoreGraphics:\t(Macintosh Only)\t-Default on Macintosh\n  *\tOpenGL Hardware:\t(Windows and Macintosh)\t-Default on Windows\n");
        // The list at the end uses tabs between its columns, so it lines up only where tabs are
        // honoured. The default renderers it names are fixed words and are not read from the
        // running program: a changed default needs an edit here as well.
        case 22:
            return juce::String::fromUTF8 ("How does it work?|These options should generally not be changed unless instructed to do so.\n\nAPI URL: Selects the API version to use for testing.\n\nTree Render Debug Options: Provides realtime rendering of additional debug information such as the underlying id, uid, level and sync status of each node in the collection tree.  These options can greatly affect performance, so use with caution and sparse logging options.");
        case 23:
            return juce::String::fromUTF8 ("This adds the selected files to a local collection that you have already created. If you have selected an entire folder, it will add the individual files contained in that folder to the existing collection.");
        // Ids 23 and 24 describe two alternatives, adding to an existing local collection and
        // creating a new one, so a change to one should be checked against the other.
        case 24:
            return juce::String::fromUTF8 ("This creates a new local collection containing the files you are importing. You can add and delete sounds after creating the new collection.");
        case 26:
            // The break after "already" is part of the text and fixes it at two lines or more;
            // move it if the wording changes.
            return juce::String::fromUTF8 ("You must select a single folder that is not already\ncontained within an existing Watched Folder");
        case 27:
            return juce::String::fromUTF8 ("Enable Clip Selectors");
        // Placed after 27, which makes no difference to a switch. The words live in HelpInfoText,
        // so an edit there changes this tooltip too.
        case 25:
            return HelpInfoText::Collections::WatchedFolderCollectionDescription;
        default:
            // Reached by negative ids and by 28 and above, for example -1. The result is an empty
            // string, which a caller can test with isEmpty.
            return {};
    }
}
