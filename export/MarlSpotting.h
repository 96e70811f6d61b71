#pragma once

#include <juce_core/juce_core.h>

/** The spotting object: which editing application the current Send target
    is, how a rendered clip is handed to it, and whether it runs with a
    project open.

    Pro Tools is reached through its spot event (platform/protools), REAPER
    and Premiere Pro through spot files dropped into a folder below the
    application-data folder, which a component inside the other application
    picks up; that component publishes the open project's folder in a
    project-path file beside the spot folders.

    Message thread. */
class MarlSpotting
{
public:
    enum Target
    {
        none = 0,
        proTools = 1,
        reaper = 2,
        premiere = 3
    };

    /** Removes both spot folders, so spots of an earlier run are never delivered. */
    MarlSpotting();
    /** Removes both spot folders again (REAPER's first). */
    ~MarlSpotting();

    /** 1 Pro Tools, 2 REAPER, 3 Premiere; anything else means no editing application. */
    int target = proTools;

    /** How long the spot event waits for Pro Tools' answer. */
    int proToolsEventTimeoutMs;

    static juce::File getReaperSpotFolder();
    static juce::File getPremiereSpotFolder();
    static juce::File getReaperPathFile();
    static juce::File getPremierePathFile();

    /** "com.avid.ProTools", "com.cockos.reaper", "com.adobe.PremierePro" for
        1 to 3, else "". */
    static juce::String bundlePrefixFor (int target);

    /** "session", "Pro Tools", "Reaper", "Adobe Premiere" for 0 to 3, else "". */
    static juce::String nameFor (int target);

    /** The session file of the open Pro Tools session, or an empty file.
        Both flags are required and set to false first. */
    static juce::File checkForProTools (bool* hasPermission, bool* isRunning);

    /** A document attribute ("file://" URL, with or without the host
        "localhost") as an absolute path; "" when it is no file URL. */
    static juce::String pathFromDocumentUrl (const juce::String& url);

    /** Whether the current target runs with a project; permission, when
        given, tells whether Pro Tools' windows could be read. */
    bool isTargetRunning (bool* permission);

    /** Hands one clip to the current target; true when it was handed over
        (for REAPER and Premiere: a spot file was written). */
    bool spotToTarget (juce::File sourceFile, juce::String destName, juce::int64 startSample, juce::int64 endSample,
                       juce::int64 outNumSamples);

    /** The folder of the open project of the current target (for Pro Tools,
        "Audio Files" beside the session file), or "". */
    juce::String getSessionPath();

    /** The spot file contents. */
    static juce::MemoryBlock reaperSpotBytes (const juce::String& path, double startFraction, double endFraction);
    static juce::String premiereSpotText (const juce::String& path, double startFraction, double endFraction, bool binOnly);

    /** Start and end as parts of the file's length. */
    static std::pair<double, double> fractions (juce::int64 startSample, juce::int64 endSample, juce::int64 outNumSamples);

    /** The first free name "spot", "spot(2)", ... in the folder. */
    static juce::File nextSpotFile (const juce::File& folder);

    /** Writes through a hidden temporary in the same folder, then moves it
        into place; false when any step failed. */
    static bool writeAtomically (const juce::File& target, const juce::MemoryBlock& bytes);

    /** The path held in a project-path file: the UTF-8 text up to the first
        NUL, made absolute (a trailing separator dropped); "" for a missing
        or empty file. */
    static juce::String readProjectPathFile (const juce::File& file);

private:
    bool spotToProTools (const juce::File& sourceFile, const juce::String& destName, juce::int64 startSample, juce::int64 endSample);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlSpotting)
};
