#pragma once

#include <juce_core/juce_core.h>

class StatusBroadcaster;

namespace StatusHandlerTypes
{
/** Kinds of status; a lower value is more urgent. */
enum StatusType
{
    connectionLost = -2,
    error = -1,
    finished = 0,
    busy = 1,
    ready = 2
};
} // namespace StatusHandlerTypes

/** One status: its kind, its text and the broadcaster that produced it
    (not owned; may be null). */
struct CurrentStatus
{
    StatusHandlerTypes::StatusType type = StatusHandlerTypes::ready;
    juce::String text;
    StatusBroadcaster* source = nullptr;

    /** The idle status a listener starts with: {2, "Idle: Nothing to Sync...", no source}. */
    static CurrentStatus idle() { return { StatusHandlerTypes::ready, "Idle: Nothing to Sync...", nullptr }; }
};
