#pragma once

#include "ListenerRegistrations.h"

#include <collections/CollectionInfo.h>

#include <deque>
#include <optional>

class MarlComponent;

/** Imports as the application starts them: the import panel's requests
    (files and folders into a collection, a new collection, a CSV file, a
    watched folder), the file drags over the window that open the panel,
    the queue of imports asked for while a scanner runs, and the start of
    the import scanner or the CSV importer. The running scan is ScanWiring's,
    the watched folders WatchedFolderWiring's.

    The controller makes it where it wires the folder watcher; it goes once
    the scanner threads have stopped. Message thread only. */
class ImportWiring
{
public:
    explicit ImportWiring (MarlComponent& owner);
    ~ImportWiring();

    /** Imports files and folders, or one CSV file, into a collection. */
    void startScanThread (CollectionInfo collection, const juce::StringArray& paths);
    /** Imports the metadata of one CSV file into the sounds already known. */
    void performImportFromCSV (const juce::StringArray& paths);
    void importToWatchedFolderCollection (const juce::File& folder);
    /** Creates a collection in the system section and imports into it (an
        empty list only creates it). */
    void importToNewUserCollection (const juce::String& name, const juce::StringArray& paths);

    /** Starts the first queued import once no scanner thread runs (looks
        again every 100 ms while one still does). */
    void startNextPendingImport();

private:
    MarlComponent& owner;

    /** Imports asked for while a scanner thread ran; started in turn. */
    struct PendingImport
    {
        std::optional<CollectionInfo> collection; // none: a CSV metadata import
        juce::StringArray paths;
    };
    std::deque<PendingImport> pendingImports;
    ListenerRegistrations registrations;

    JUCE_DECLARE_NON_COPYABLE (ImportWiring)
};
