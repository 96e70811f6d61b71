// MarlDatabase: the object itself (construction and destruction) and the
// small calls of its face that belong to no one concern. The class's calls
// live in files by concern: see the class comment in MarlDatabase.h.

#include "MarlDatabase.h"

#include "BatchThread.h"
#include "DatabaseLog.h"
#include "MarlDatabaseUpdater.h"

#include <csignal>

MarlDatabase::MarlDatabase()
{
    numFilesRecountTimer.callback = [this] { recountSounds(); };
    diskRoomCheck.callback = [this] { checkDiskRoom(); };
    diskFullNotice.callback = [this] {
        diskRoomCheck.trigger (2000);
        sendChangeMessage();
    };
    observeServerErrors (*this);
    initSearchServices();
}

MarlDatabase::~MarlDatabase()
{
    forgetServerErrors (*this);
    aboutToQuit();
    numFilesRecountTimer.stopTimer();
    diskRoomCheck.stopTimer();
    if (mongodProcess.isRunning() && ! mongodProcess.waitForEnd (serverStopGraceMs))
    {
        DatabaseLog::error ("MarlDatabase::~MarlDatabase:", "The server did not end within " + juce::String (serverStopGraceMs) + " ms; killing it");
        mongodProcess.signal (SIGKILL);
        mongodProcess.waitForEnd (1000);
    }
}

std::optional<BatchOperation::Status> MarlDatabase::getBatchStatus() const
{
    const auto* thread = dynamic_cast<const BatchThread*> (batchThread.get());
    if (thread == nullptr)
        return std::nullopt;
    BatchOperation::Status status;
    status.operation = thread->operation;
    status.running = thread->isBusy();
    status.cancelled = thread->wasCancelled.load();
    status.processedItems = thread->processedItems.load();
    status.relinkedFiles = thread->relinkedFiles.load();
    status.failedFiles = thread->failedFiles.load();
    // The run writes its list until it ends.
    if (! status.running)
        status.notRewritten = thread->failedFileReasons;
    return status;
}

void MarlDatabase::stopBatchOperation (int timeoutMs)
{
    if (batchThread != nullptr)
        batchThread->stopThread (timeoutMs);
}

bool MarlDatabase::isDatabaseUpdaterRunning() const
{
    return ! databaseUpdaters.isEmpty() && databaseUpdaters.getReference (0)->isThreadRunning();
}
