// MarlDatabase: the few library store operations that start-up relies on.
// The library store proper adds its operations in files of its own.

#include "MarlDatabase.h"

#include "DatabaseLog.h"

juce::String MarlDatabase::getUserCollectionDbName (const juce::String& userId) const
{
    const auto id = userId.isNotEmpty() ? userId : account.getUserId();
    if (id.isEmpty())
        return {};
    return id + "_user";
}

// createRootCollections and recountSounds: MarlDatabaseCollections.cpp and
// MarlDatabaseSounds.cpp.
