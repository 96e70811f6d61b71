#pragma once

#include "MarlLogger.h"

/** Shorthands for the database code's log lines (level, source, message). */
namespace DatabaseLog
{
inline void error (const juce::String& source, const juce::String& message)
{
    MarlLogger::getInstance().logError (source, message, true);
}

inline void warning (const juce::String& source, const juce::String& message)
{
    MarlLogger::getInstance().logWarning (source, message, true);
}

inline void verbose (const juce::String& source, const juce::String& message)
{
    MarlLogger::getInstance().logVerbose (source, message, true);
}
} // namespace DatabaseLog
