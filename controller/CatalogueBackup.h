#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class MarlDatabase;

/** A copy of the database folder taken while the catalogue server holds
    every write ({fsync: 1, lock: true} … fsyncUnlock), so the copy is one
    moment's data even while imports or sync write. Message thread. */
class CatalogueBackup
{
public:
    /** Sends one admin command; false when the server refused or was not
        reached. */
    using AdminCommand = std::function<bool (const juce::String& commandJson)>;

    /** Holds the writes, runs copy, releases them (also when the copy
        failed). Without the hold no copy is taken: empty text. */
    static juce::String createWithWritesHeld (const AdminCommand& admin, const std::function<juce::String()>& copy);

    /** The admin command over the database object's client pool. */
    static AdminCommand adminCommandOf (MarlDatabase& database);
};
