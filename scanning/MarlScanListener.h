#pragma once

#include "MarlListener.h"

#include <juce_core/juce_core.h>

/** Progress, cancel and completion of the import scanner and the CSV
    importer. Every call arrives on the importer's own thread; an
    implementation that touches the UI hands the work to the message thread. */
class MarlScanListener : public MarlListener
{
public:
    ~MarlScanListener() override = default;

    /** Once at the start of every scan, before any file is read. */
    virtual void startScan (MarlBroadcaster* /*source*/) {}

    /** After every sound handled (a set counts once). */
    virtual void fileScanned (MarlBroadcaster* /*source*/, const juce::String& /*currentFile*/, int /*numFilesScanned*/) {}

    /** Right after each fileScanned; true ends the scan. */
    virtual bool wantsToCancel (MarlBroadcaster* /*source*/) { return false; }

    /** Once when a scan ends without an exit request, also after a cancel. */
    virtual void scanCompletedSuccessfully (MarlBroadcaster* /*source*/, juce::StringArray /*skippedFiles*/, juce::String /*transactionId*/) {}

    /** The import failed (the file could not be read, or its sounds could not
        be written to the catalogue); `detail` is empty. */
    virtual void scanFailed (MarlBroadcaster* /*source*/, juce::String /*title*/, juce::String /*message*/, juce::String /*detail*/) {}
};
