#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>

/** The application's single diagnostic log, "harkwell.log" in the log folder.

    Lines are filtered by the current level (option "DefaultLogLevel"),
    category lines by their own switches ("MarlLogCategory_" + number).
    Every line is appended whole (one lock from opening the file to closing
    it), with CR LF line ends; at level 4 lines are echoed to standard error.

    Any thread may log. Never put the user's API key into a source or a
    message. */
class MarlLogger
{
public:
    enum MarlLogLevel
    {
        Category = -2,
        Fatal = -1,
        ErrorsOnly = 0,
        Warnings = 1,
        Debug = 2,
        Verbose = 3,
        Release = 4
    };

    enum MarlLogCategory
    {
        General = 0,
        Startup = 1,
        Authentication = 2,
        Database = 3,
        Search = 4,
        Spotting = 5,
        ApiClient = 6,
        Permissions = 7,
        Collections = 8,
        Analytics = 9
    };

    /** The single logger, constructed on first use by whichever thread calls
        first; the construction writes the start banner. It lives until the
        process ends, so threads still running at exit can log. */
    static MarlLogger& getInstance();

    void logError (juce::String source, juce::String message, bool writeToFile = true);
    void logWarning (juce::String source, juce::String message, bool writeToFile = true);
    void logDebug (juce::String source, juce::String message, bool writeToFile = true);
    void logVerbose (juce::String source, juce::String message, bool writeToFile = true);

    /** When the category's switch is on: a level -2 line "name:\ttext",
        always written to the file (the flag is accepted for callers that pass
        one). Numbers outside the table give an empty name. */
    void logCategory (MarlLogCategory category, juce::String text, bool writeToFile = true);

    /** Unconditional: text to standard error, then to the file as one line,
        without marker or time. */
    void outputDebugString (juce::String text);

    /** The seven level names, from level -2 to level 4. */
    const juce::Array<juce::String>& getLevelNames() const;

    int getCurrentLevel() const;
    void setCurrentLevel (int level);

    /** The common path of the level operations. */
    void logForLevel (MarlLogLevel level, std::string text, bool writeToFile);

    /** The log file, "harkwell.log" in the log folder. */
    juce::File getLogFile() const;

    /** Files larger than this are deleted when the logger starts. */
    static constexpr juce::int64 maximumFileSizeAtStart = 500000000;

    /** The start-up size rule: deletes the file when it is larger than
        maximumFileSizeAtStart. Returns true when it deleted it. */
    static bool deleteWhenOversized (const juce::File& file);

private:
    MarlLogger();

    void appendToFile (const juce::String& text);
    static juce::String markerFor (MarlLogLevel level);
    static juce::String timeOfDay (const juce::Time& time);

    juce::Array<juce::String> levelNames;
    std::string categoryNames[10];
    std::atomic<int> currentLevel { 1 };
    juce::File logFile;
    juce::CriticalSection fileLock;

    JUCE_DECLARE_NON_COPYABLE (MarlLogger)
};
