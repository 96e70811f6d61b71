// A running import: the scanners' notices, the scan dialog and the end of a scan.

#include "ScanWiring.h"

#include "ImportWiring.h"
#include "MarlComponent.h"

#include "DatabaseFieldNames.h"
#include "ResourceUtilities.h"
#include "SearchConstants.h"

ScanWiring::ScanWiring (MarlComponent& o) : owner (o) {}

ScanWiring::~ScanWiring()
{
    // Unregisters first, so that no scanner reaches this listener while its members are being
    // destroyed.
    registrations.clear();
}

void ScanWiring::connect()
{
    // Both scanners report to the same callbacks, which ignore their source argument and treat
    // either scan alike.
    registrations.marl (owner.scanner, static_cast<MarlScanListener*> (this));
    registrations.marl (owner.csvScanner, static_cast<MarlScanListener*> (this));
}

ScanWiring* ScanWiring::of (MarlComponent* controller)
{
    // Posted closures come through here because the controller, or its wiring, may have gone by
    // the time they run; null covers both cases.
    return controller != nullptr ? controller->scanWiring.get() : nullptr;
}

void ScanWiring::showScanDialog()
{
    // Made once and kept, so a later import shows the same dialog again with the title, message
    // and button set here.
    if (scanDialog == nullptr)
    {
        scanDialog = std::make_unique<MessageDialog>();
        MessageDialog::Options options;
        options.title = "Scanning sounds";
        options.progressMessage = "We are scanning your sounds...";
        scanDialog->setupDialog (options.withCancelButton ("Cancel"));
    }
    scanDialog->showAnimated (400, 183);
}

void ScanWiring::fileScanned (MarlBroadcaster*, const juce::String&, int numFilesScanned)
{
    // Progress is coalesced: one post at a time carries the latest count.
    latestScanCount = numFilesScanned;
    // exchange returns the old flag, so a caller that finds a post already waiting leaves just its
    // count. If 5, 6 and 7 arrive before the message thread gets to run, one closure is posted and
    // it shows 7.
    if (scanDialog == nullptr || scanProgressPosted.exchange (true))
        return;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (&owner)] {
        auto* self = of (safe.getComponent());
        if (self == nullptr)
            return;
        // Cleared before the count is read. In the opposite order, a count stored between the read
        // and the clear would find the flag still set, post nothing and never be shown.
        self->scanProgressPosted = false;
        if (self->scanDialog != nullptr)
            self->scanDialog->updateLoadingBar (juce::String (self->latestScanCount.load()), 0.0f);
    });
}

bool ScanWiring::wantsToCancel (MarlBroadcaster*)
{
    // Without a dialog the answer is to cancel, so showScanDialog must have run before a scanner
    // first asks.
    return scanDialog == nullptr || scanDialog->wasCancelled;
}

void ScanWiring::scanCompletedSuccessfully (MarlBroadcaster*, juce::StringArray skipped, juce::String transactionId)
{
    // The skipped list and the transaction id are captured by value, since the scanner thread's
    // arguments are gone when the message thread runs this.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (&owner), skipped, transactionId] {
        if (auto* self = of (safe.getComponent()))
            self->finishScan (skipped, transactionId);
    });
}

void ScanWiring::finishScan (const juce::StringArray& skipped, const juce::String& transactionId)
{
    auto& o = owner;
    if (scanDialog != nullptr)
        scanDialog->hideAnimated();
    o.closeImportPanel();
    o.database.triggerRecount (500);
    o.statusBar.updateUI();

    // A copy is edited and then handed over whole, so the manager's own query stays unchanged
    // until the search is reset. With an empty transaction id the current query simply runs again.
    auto query = o.searchManager.query;
    if (transactionId.isNotEmpty())
    {
        // The filter of an earlier import goes first; otherwise two transactions would stand side
        // by side in one query.
        query.removeFiltersWithType (Search::Filter::Import);
        query.addFilter (Search::Filter (Search::Filter::Import, metadata::maintenanceTransaction.toString(),
                                         juce::StringArray (transactionId), Search::SourceId::Local, "Import"));
    }
    if (o.searchFieldWiring != nullptr)
    {
        o.searchFieldWiring->runQuery (query);
    }
    else
    {
        // The same reset and first block as SearchFieldWiring::runQuery, without the filter
        // bubbles and the layout.
        o.searchManager.resetSearchQuery (query);
        o.searchManager.getNextBlock();
    }

    if (! skipped.isEmpty())
    {
        MessageDialog::Options options;
        options.title = "Import Log";
        options.message = "Some files were skipped or only partially imported due to invalid metadata or filetype. "
                          "Click Show if you want to see the log of skipped files.";
        // The button's action runs later, so it captures the controller, which owns this dialog,
        // and not any local of this function.
        o.messageDialog.setupDialog (options.withConfirmButton ("Show Log", [&o] {
                                                const auto log = ResourceUtilities::getLogDirectory().getChildFile ("skippedfiles.log");
                                                if (log.existsAsFile())
                                                    o.desktopHandOffs.reveal (log);
                                            })
                                         .withCancelButton ("Cancel"));
        o.messageDialog.showAnimated (400, 183);
    }

    // Syncing resumes before the next queued import is started, so whatever that import does about
    // syncing comes after this call and is not undone by it.
    o.collectionCache.pauseSyncing (false);
    if (o.importWiring != nullptr)
        o.importWiring->startNextPendingImport();
}

void ScanWiring::scanFailed (MarlBroadcaster*, juce::String title, juce::String message, juce::String)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (&owner), title, message] {
        auto* self = of (safe.getComponent());
        if (self == nullptr)
            return;
        // The progress dialog is hidden before the failure message is shown, so the two do not
        // overlap.
        if (self->scanDialog != nullptr)
            self->scanDialog->hideAnimated();
        MessageDialog::Options options;
        options.title = title;
        options.message = message;
        // safe needs no check of its own here: a non-null self was reached through the same
        // controller in this same call.
        safe->messageDialog.setupDialog (options.withConfirmButton ("Got it"));
        safe->messageDialog.showAnimated (400, 183);
        safe->rerunCurrentSearch();
        safe->collectionCache.pauseSyncing (false);
    });
}
