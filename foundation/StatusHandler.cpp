/*
 * Relays each incoming status, from a source or a direct call, through one path that logs it and
 * then broadcasts it with its original source.
 */
#include "StatusHandler.h"

#include "MarlLogger.h"

JUCE_IMPLEMENT_SINGLETON (StatusHandler)

StatusHandler::StatusHandler() = default;

StatusHandler::~StatusHandler()
{
    // Resets the singleton pointer so that it does not outlive the object.
    clearSingletonInstance();
}

void StatusHandler::handleStatus (StatusBroadcaster* source, StatusHandlerTypes::StatusType type, juce::String text)
{
    sendStatusMessage (source, type, text);
}

void StatusHandler::sendStatusMessage (StatusBroadcaster* source, StatusHandlerTypes::StatusType type, juce::String text)
{
    MarlLogger::getInstance().logVerbose ("### StatusHandler::sendStatusMessage:",
                                          "StatusType: " + juce::String (static_cast<int> (type)) + " : " + text);

    callStatusListeners (type, text, source);
}
