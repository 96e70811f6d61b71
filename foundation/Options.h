#pragma once

#include "MarlLogger.h"
#include "OptionBroadcaster.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <map>

/** The persistent settings store: one XML file "Settings/options.xml" below
    the application-data folder, mirrored by one process-wide tree, loaded
    lazily on the first read and rewritten whole on every write.

    Values are text; the typed readers and writers convert bools ("1"/"0"),
    ints, doubles ("%f"), string lists and string-pair lists. Every reader
    and writer takes a user id: empty means a global option, otherwise the
    key is stored in its user-scoped form (getUserScopedOptionKey).

    Threads: the class-level readers may be called from any thread; writes,
    listener registration and notifications belong to the message thread.
    One lock guards the tree and the file.

    Callers use the instance (getInstance) for writes and call the
    class-level readers directly. */
class Options : public OptionBroadcaster,
                public juce::DeletedAtShutdown
{
public:
    Options();
    ~Options() override;

    JUCE_DECLARE_SINGLETON (Options, true)

    //==============================================================================
    // Tree and file level

    /** The child of the loaded tree whose type is key (loading the file
        first when needed), or an invalid tree. The result is a copy: change
        options through the writers. */
    static juce::ValueTree readGlobalOption (juce::String key);

    /** Merges the child into the file (re-reading the file first, replacing
        any child of the same type and appending it at the end) and notifies
        the listeners with key; an empty key writes without notifying. */
    void writeGlobalOption (juce::ValueTree child, const juce::Identifier& key);

    /** Removes the child of that type from the loaded tree and rewrites the
        file; no notification. Does nothing when nothing is loaded. */
    static void removeGlobalOption (juce::String key);

    /** "Settings/window.state" below the application-data folder. */
    static juce::File getWindowStatePath();

    /** "Settings/options.xml" below the application-data folder. */
    static juce::File getOptionsFile();

    /** Forgets the loaded tree; the next read loads the file again. */
    static void unloadOptions();

    /** The stored form of a key: the key itself for the empty user id; key +
        "_" + userId when every character of that is a letter, digit, "_",
        "-" or ":"; otherwise key + "_UserIdHex_" + the user id's UTF-8 bytes
        in lower-case hexadecimal. */
    static juce::String getUserScopedOptionKey (const juce::Identifier& key, const juce::String& userId);

    //==============================================================================
    // Typed options

    static juce::String readStringOption (const juce::Identifier& key, juce::String defaultValue, const juce::String& userId = {});
    void writeStringOption (const juce::Identifier& key, const juce::String& value, const juce::String& userId = {});

    static bool readBoolOption (const juce::Identifier& key, bool defaultValue, const juce::String& userId = {});
    void writeBoolOption (const juce::Identifier& key, bool value, const juce::String& userId = {});

    static int readIntOption (const juce::Identifier& key, int defaultValue, const juce::String& userId = {});
    void writeIntOption (const juce::Identifier& key, int value, const juce::String& userId = {});

    static double readDoubleOption (const juce::Identifier& key, double defaultValue, const juce::String& userId = {});
    void writeDoubleOption (const juce::Identifier& key, double value, const juce::String& userId = {});

    static juce::StringArray readStringArrayOption (const juce::Identifier& key, juce::StringArray defaultValue,
                                                    const juce::String& userId, const juce::String& separator);
    void writeStringArrayOption (const juce::Identifier& key, const juce::StringArray& values,
                                 const juce::String& userId, const juce::String& separator);

    /** Reads the lists key + "_keys" and key + "_vals"; the default when the
        key list is empty or missing. The result ignores case in its keys. */
    static juce::StringPairArray readStringPairArrayOption (const juce::Identifier& key, juce::StringPairArray defaultValue,
                                                            const juce::String& userId, const juce::String& separator);

    /** Removes the scoped key; no notification. */
    static void removeOption (const juce::Identifier& key, const juce::String& userId = {});

    /** Stores the manager's explicitly chosen device setup under
        "audioSetup" without notifying; does nothing when there is none. */
    void writeAudioSettings (juce::AudioDeviceManager& manager);

    //==============================================================================
    // Named getters (global options with their defaults)

    static bool autoplayEnabled();
    static bool stopPlaybackOnSearch();
    static bool followSystemOutputDevice();
    static bool enableClipSelectors();

    static bool autocompleteEnabled();
    static bool thesaurusEnabled();
    static bool translateEnabled();
    static juce::String translationSourceLanguage();
    static bool scoreTextSearchResults();
    static bool highlightTermBackground();
    static bool highlightTermText();

    /** "ExportTarget", or "Folder on Disk" when empty or missing. */
    static juce::String getExportTarget();
    static int transferFormat();
    static bool autoHideDuringDragDrop();
    static bool focusDAWAfterExport();
    static bool focusFolderAfterExport();

    static bool importFolderStructure();
    static bool automaticallyScanWatchedFolders();
    static bool logScanFailures();
    static bool remapMissingFilesOnly();
    /** The stored relink folder, or the user's Documents folder when empty. */
    static juce::File getRelinkFolder();
    /** Not an option: "Downloads/Harkwell Audio" in the user's home folder;
        not created here. */
    static juce::File getDefaultExportFolder();

    static juce::String getDefaultRenderer();

    static bool offLineModeEnabled();
    static bool autoLogoutOnShutdown();
    static bool propagatePermissions();
    static bool skipSubscriptionWelcomeDialog();
    static bool hideBuySoundPopup();
    void setHideBuySoundPopup (bool hide);
    static bool checkForUpdatesEnabled();

    static int getDefaultLogLevel();
    static juce::String interalApiHostUrl();
    static juce::String internalCheckoutUrl();

    /** Per-target families: a name that is not a target gives the family's
        default without reading anything; "Drag & Drop" and "Folder on Disk"
        never send the whole file. */
    static bool wholeFileEnabled (const juce::String& target);
    static bool sendToBinOnly (const juce::String& target);
    static bool exportInMonoEnabled (const juce::String& target);
    static double handleSize (const juce::String& target);

    /** "AutoHideTargetColumn_" + the current view preset (default -1). */
    static bool autoHideTargetColumn();

    static bool isCategoryEnabled (MarlLogger::MarlLogCategory category, juce::String userId = {});
    void setCategoryEnabled (MarlLogger::MarlLogCategory category, bool enabled, juce::String userId = {});

    //==============================================================================
    // Option keys

    // Playback and transport
    static const juce::Identifier optionAutoplayEnabled;
    static const juce::Identifier optionStopPlaybackOnSearch;
    static const juce::Identifier optionFollowSystemOutputDevice;
    static const juce::Identifier optionEnableClipSelectors;

    // Search
    static const juce::Identifier optionAutocompleteEnabled;
    static const juce::Identifier optionThesaurusEnabled;
    static const juce::Identifier optionTranslateEnabled;
    static const juce::Identifier optionTranslationSourceLanguage;
    static const juce::Identifier optionScoreTextSearchResults;
    static const juce::Identifier optionHighlightTermBackground;
    static const juce::Identifier optionHighlightTermText;
    static const juce::Identifier optionUseRegexLookAhead;
    static const juce::Identifier optionUseRegexWordBoundaries;

    // Export and Send To
    static const juce::Identifier optionCurrentExportTarget;
    static const juce::Identifier optionTransferFormat;
    static const juce::Identifier optionDragActivationSize;
    static const juce::Identifier optionAutoHideDuringDragDrop;
    static const juce::Identifier optionFocusDAWAfterExport;
    static const juce::Identifier optionFocusFolderAfterExport;
    static const juce::Identifier optionUseCreditAutomatically;
    static const juce::Identifier optionSendTipSeen;

    // Import and library
    static const juce::Identifier optionImportFolderStructure;
    static const juce::Identifier optionImportFolderStructureSkipEmpty;
    static const juce::Identifier optionAutomaticallyScanWatchedFolders;
    static const juce::Identifier optionLogScanFailures;
    static const juce::Identifier optionRemapperRemapMissingFilesOnly;
    static const juce::Identifier optionRelinkFolder;
    static const juce::Identifier optionExportCSVFolder;
    static const juce::Identifier optionImageFolder;
    static const juce::Identifier optionCurrentDatabase;

    // Window and layout
    static const juce::Identifier optionLeftDockWidth;
    static const juce::Identifier optionRightDockWidth;
    static const juce::Identifier optionWaveformHeight;
    static const juce::Identifier optionCurrentViewPreset;
    static const juce::Identifier optionUIScaleFactor;
    static const juce::Identifier optionDefaultRenderer;

    // Account, collections and store
    static const juce::Identifier optionOfflineModeEnabled;
    static const juce::Identifier optionAutoLogoutOnShutdown;
    static const juce::Identifier optionPropagatePermissions;
    static const juce::Identifier optionSkipSubscriptionWelcomeDialog;
    static const juce::Identifier optionPurchaseSoundHidePopup;
    static const juce::Identifier optionIsFirstLaunch;
    static const juce::Identifier optionCheckForUpdatesEnabled;

    // Diagnostics and internal settings
    static const juce::Identifier optionDefaultLogLevel;
    static const juce::Identifier optionUseStreamsForExternalDrives;
    static const juce::Identifier optionEnableTreeParityCheck;
    static const juce::Identifier optionEnableTreeNodeDebugInfo;
    static const juce::Identifier optionInteralApiHostUrl;
    static const juce::Identifier optionInternalCheckoutUrl;

    // Per-user keys (read and written with the signed-in user's id)
    static const juce::Identifier optionExpandedItemIds;
    static const juce::Identifier optionSelectedItemIds;
    static const juce::Identifier optionUnsearchedItemIds;
    static const juce::Identifier optionCollectionsViewPosition;
    static const juce::Identifier optionRemapperMap;
    static const juce::Identifier optionMapsConverted;

    // Stems of keys built at run time, and the audio device state
    static const juce::Identifier optionAutoHideTargetColumn;
    /** Compared by identity in option listeners; nothing stores it yet, rows stay 32 high. */
    static const juce::Identifier optionResultsRowHeight;
    static const juce::Identifier optionMarlLogCategory;
    static const juce::Identifier optionAudioSetup;

    // Per-target families, keyed by the ExportLocations target names
    static const std::map<juce::String, juce::Identifier> optionWholeFileEnabled;
    static const std::map<juce::String, juce::Identifier> optionAutoFindPath;
    static const std::map<juce::String, juce::Identifier> optionSendToBinOnly;
    static const std::map<juce::String, juce::Identifier> optionExportHighQuality;
    static const std::map<juce::String, juce::Identifier> optionTransferSampleRate;
    static const std::map<juce::String, juce::Identifier> optionTransferBitDepth;
    static const std::map<juce::String, juce::Identifier> optionExportPath;
    static const std::map<juce::String, juce::Identifier> optionHandleSize;
    static const std::map<juce::String, juce::Identifier> optionExportInMonoEnabled;

    static const juce::String defaultTranslationSourceLanguage;
    static const juce::String defaultDragActivationSize;

    /** Default of "DefaultRenderer" on this platform. */
    static const juce::String defaultRenderer;

private:
    JUCE_DECLARE_NON_COPYABLE (Options)
};
