#pragma once

#include "MarlLogger.h"

namespace records::test
{
/** Sets the logger to verbose for its lifetime and counts log lines that
    contain a text after it was made. */
class LogCapture
{
public:
    LogCapture()
    {
        auto& logger = MarlLogger::getInstance();
        previousLevel = logger.getCurrentLevel();
        logger.setCurrentLevel (MarlLogger::Verbose);
        startSize = logger.getLogFile().getSize();
    }

    ~LogCapture() { MarlLogger::getInstance().setCurrentLevel (previousLevel); }

    int count (const juce::String& text) const
    {
        juce::MemoryBlock all;
        MarlLogger::getInstance().getLogFile().loadFileAsData (all);
        auto fresh = juce::String::fromUTF8 (static_cast<const char*> (all.getData()) + startSize, (int) (all.getSize() - (size_t) startSize));
        int n = 0;
        for (auto& line : juce::StringArray::fromLines (fresh))
            n += line.contains (text) ? 1 : 0;
        return n;
    }

private:
    int previousLevel = 1;
    juce::int64 startSize = 0;
};
} // namespace records::test
