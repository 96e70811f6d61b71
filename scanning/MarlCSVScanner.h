#pragma once

#include "collections/CollectionInfo.h"
#include "CsvReader.h"
#include "MarlBroadcaster.h"
#include "MarlScanListener.h"
#include "OptionListener.h"

#include <juce_core/juce_core.h>

#include <memory>

class ScanCatalogue;

/** Imports metadata rows from a CSV file into the catalogue: each row names
    a sound by its uuid, its path or both; the row's columns overwrite the
    matching fields of the catalogued sound, or of a new sound built from the
    file on disk when the import targets a collection. Rows that cannot be
    placed, and rows whose field count differs from the header's, are listed,
    handed to the listeners and appended to "skippedfiles.log".

    Runs each import on its own thread "MarlCSVScanThread"; reports through
    MarlScanListener on that thread. The owner sets database, csvFile and
    targetCollection while the thread is not running, and stops the thread
    before destroying the importer. An exit request stops the import after
    the current row, keeping (flushing) the rows already applied. */
class MarlCSVScanner : public juce::Thread,
                       public MarlBroadcaster,
                       public OptionListener
{
public:
    MarlCSVScanner();
    ~MarlCSVScanner() override;

    void run() override;
    void optionChanged (OptionBroadcaster*, const juce::Identifier& key) override;

    /** The import proper (called by run). */
    void importFromCSV();

    /** Appends one block of skipped rows to "skippedfiles.log". */
    static void appendToSkippedFilesLog (const juce::StringArray& rows);

    int numRowsImported = 0;
    ScanCatalogue* database = nullptr; // not owned
    juce::File csvFile;
    CollectionInfo targetCollection;
    juce::StringArray skippedRows;
    std::atomic<bool> logScanFailures { true };
    std::unique_ptr<CsvReader> reader;

    /** Rows dropped because their field count differed from the header's. */
    int numMisSizedRows = 0;

private:
    bool flush();
    void reportFailure (const juce::String& message);

    bool allWritesSucceeded = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlCSVScanner)
};
