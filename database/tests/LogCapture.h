/*
 * Notes the log file's size when constructed and later reads the file from that offset on, so a
 * test can look at what was logged since then without emptying the log. Each query reads the file
 * again and so sees lines added after the previous one.
 */
#pragma once

#include "MarlLogger.h"

#include <string_view>

namespace harkwell::test
{
/** The text the logger appended since construction (verbose level on). */
class LogCapture
{
public:
    LogCapture()
    {
        MarlLogger::getInstance().setCurrentLevel (MarlLogger::Verbose);
        MarlLogger::getInstance().getLogFile().getParentDirectory().createDirectory();
        start = MarlLogger::getInstance().getLogFile().getSize();
    }

    juce::String text() const
    {
        juce::FileInputStream in (MarlLogger::getInstance().getLogFile());
        if (! in.openedOk())
            return {};
        in.setPosition (start);
        return in.readEntireStreamAsString();
    }

    bool contains (const juce::String& s) const { return text().contains (s); }

    int count (const juce::String& s) const
    {
        const auto all = text();
        int n = 0;
        // The search goes on behind the whole match, so overlapping matches count once: "aa" in
        // "aaa" gives 1.
        for (int i = all.indexOf (s); i >= 0; i = all.indexOf (i + s.length(), s))
            ++n;
        return n;
    }

private:
    juce::int64 start = 0;
};

/** A BSON string value as text. */
inline juce::String str (std::string_view text)
{
    return juce::String (std::string (text));
}
} // namespace harkwell::test
