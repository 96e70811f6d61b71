/*
 * Writes log lines to one text file and, in some cases, to stderr. The level methods and
 * logCategory each apply their own filter and then go through logForLevel, which checks the level
 * again, adds marker and time and passes the line to appendToFile. outputDebugString skips the
 * filters. The current level is atomic and may change while other threads log; the file is guarded
 * by a lock taken for each append.
 */
#include "MarlLogger.h"

#include "Options.h"
#include "ResourceUtilities.h"
#include "VersionUtilities.h"

#include <cstdio>

MarlLogger& MarlLogger::getInstance()
{
    // Never destroyed: request and scanner threads may still log while the
    // process runs its exit handlers, after every static object has gone.
    static MarlLogger* const instance = new MarlLogger();
    return *instance;
}

MarlLogger::MarlLogger()
{
    // The order of these names is what getLevelNames() hands out, so inserting one shifts the
    // index of all that follow.
    levelNames.addArray ({ "Category", "Fatal", "Errors Only", "Warnings", "Debug", "Verbose", "Release" });

    const char* names[] = { "General", "Startup", "Authentication", "Database", "Search",
                            "Spotting", "ApiClient", "Permissions", "Collections", "Analytics" };
    // The 10 must match the names array above and the bounds check in logCategory.
    for (size_t i = 0; i < 10; ++i)
        categoryNames[i] = names[i];

    currentLevel = Options::getDefaultLogLevel();

    logFile = ResourceUtilities::getLogDirectory().getChildFile ("harkwell.log");

    // Must come before the first append, which would otherwise add this run's header to the old
    // file and then lose it with the deletion.
    deleteWhenOversized (logFile);

    const auto now = juce::Time::getCurrentTime();
    const auto date = juce::String (now.getDayOfMonth()) + " " + now.getMonthName (true) + " "
                      + juce::String (now.getYear()) + " " + timeOfDay (now);

    appendToFile ("\n");
    appendToFile ("/////////" + date + "/////////");
    appendToFile ("\n");
    appendToFile ("Harkwell Version: " + VersionUtilities::getVersionString());
    appendToFile ("\n");
    appendToFile ("OS info: " + juce::SystemStats::getOperatingSystemName());
    appendToFile ("\n");
}

// Returns true only if a file was really deleted. A missing file, or one of exactly the maximum
// size, is left alone and gives false.
bool MarlLogger::deleteWhenOversized (const juce::File& file)
{
    if (file.existsAsFile() && file.getSize() > maximumFileSizeAtStart)
        return file.deleteFile();

    return false;
}

juce::File MarlLogger::getLogFile() const
{
    return logFile;
}

const juce::Array<juce::String>& MarlLogger::getLevelNames() const
{
    return levelNames;
}

int MarlLogger::getCurrentLevel() const
{
    return currentLevel.load();
}

void MarlLogger::setCurrentLevel (int level)
{
    currentLevel = level;
}

// Testing the level first avoids building the text for a message that would be dropped; the other
// level methods do the same.
void MarlLogger::logError (juce::String source, juce::String message, bool writeToFile)
{
    if (currentLevel.load() >= ErrorsOnly)
        logForLevel (ErrorsOnly, (source + "\t" + message).toStdString(), writeToFile);
}

void MarlLogger::logWarning (juce::String source, juce::String message, bool writeToFile)
{
    if (currentLevel.load() >= Warnings)
        logForLevel (Warnings, (source + "\t" + message).toStdString(), writeToFile);
}

void MarlLogger::logDebug (juce::String source, juce::String message, bool writeToFile)
{
    if (currentLevel.load() >= Debug)
        logForLevel (Debug, (source + "\t" + message).toStdString(), writeToFile);
}

void MarlLogger::logVerbose (juce::String source, juce::String message, bool writeToFile)
{
    if (currentLevel.load() >= Verbose)
        logForLevel (Verbose, (source + "\t" + message).toStdString(), writeToFile);
}

// The unnamed flag is ignored: an enabled category is sent on for writing to the file. A number
// outside 0 to 9 yields an empty name, so the line's text starts with the colon.
void MarlLogger::logCategory (MarlLogCategory category, juce::String text, bool)
{
    if (! Options::isCategoryEnabled (category))
        return;

    const auto number = static_cast<int> (category);
    const std::string name = (number >= 0 && number < 10) ? categoryNames[number] : std::string();

    logForLevel (Category, name + ":\t" + text.toStdString(), true);
}

void MarlLogger::outputDebugString (juce::String text)
{
    std::fputs ((text + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);

    appendToFile (text + "\n");
}

juce::String MarlLogger::markerFor (MarlLogLevel level)
{
    switch (level)
    {
        case Category: return juce::String (juce::CharPointer_UTF8 ("\xe2\x84\xb9\xef\xb8\x8f"));
        case Fatal: return juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x92\x80"));
        case ErrorsOnly: return juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x93\x95"));
        case Warnings: return juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x93\x92"));
        case Debug: return juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x93\x97"));
        case Verbose: return juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x93\x98"));
        case Release: return juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x93\xa2"));
    }

    return {};
}

// Hours are not padded, minutes and seconds are: 9 h 5 min 3 s gives "9:05:03".
juce::String MarlLogger::timeOfDay (const juce::Time& time)
{
    return juce::String::formatted ("%d:%02d:%02d", time.getHours(), time.getMinutes(), time.getSeconds());
}

void MarlLogger::logForLevel (MarlLogLevel level, std::string text, bool writeToFile)
{
    const int current = currentLevel.load();
    if (current < static_cast<int> (level))
        return;

    auto line = markerFor (level) + " " + timeOfDay (juce::Time::getCurrentTime()) + ": "
                + juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));

    // A line kept out of the file gets an extra trailing marker, visible where the line is echoed
    // to stderr.
    if (! writeToFile)
        line << juce::String (juce::CharPointer_UTF8 (" \xe2\x8f\x8f\xef\xb8\x8f"));

    if (current == Release)
    {
        std::fputs ((line + "\n").toRawUTF8(), stderr);
        std::fflush (stderr);
    }

    if (writeToFile)
        appendToFile (line + "\n");
}

// Opens, writes and closes the file on each call, adding at its end. Existing CR LF pairs are
// first reduced to LF; otherwise "a\r\n" would become "a\r\r\n". If the file cannot be opened, the
// text is dropped silently.
void MarlLogger::appendToFile (const juce::String& text)
{
    // Every line feed becomes CR LF; a CR LF already present stays single.
    const auto converted = text.replace ("\r\n", "\n").replace ("\n", "\r\n");

    const juce::ScopedLock sl (fileLock);

    juce::FileOutputStream stream (logFile, 16384);
    if (stream.openedOk())
    {
        // The null line-ending argument makes JUCE write the converted breaks unchanged, as UTF-8
        // without a byte order mark.
        stream.writeText (converted, false, false, nullptr);
        stream.flush();
    }
}
