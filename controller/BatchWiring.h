#pragma once

#include "BatchCommands.h"
#include "BatchNotices.h"
#include "ListenerRegistrations.h"

#include <BatchOperation.h>

#include <atomic>

class MarlComponent;

/** The batch operations as the controller runs them: the four commands over
    the selected rows (remove, relink, write metadata, add an image) with the
    controller's answers to their views (the results selection, the message
    dialog, the batch starter), and the catalogue's batch thread as it runs:
    its start and end notices (BatchNotices decides the reactions), the batch
    dialog with its Cancel button, and the rows handled so far on its
    progress line (this class is the thread's delegate).

    The controller makes it after the maintenance wiring, whose choosers it
    shares; it goes once the batch thread has stopped. Message thread,
    except the delegate's calls (batch thread). */
class BatchWiring : private juce::ChangeListener,
                    private DialogPresenter,
                    private BatchStarter,
                    private BatchThreadDelegate,
                    private BatchNotices::Host
{
public:
    BatchWiring (MarlComponent& owner, FileChooserSeam& chooser);
    ~BatchWiring() override;

    /** The results table's selection. */
    struct Selection : ResultsSelection
    {
        std::function<juce::SparseSet<int>()> rows;
        std::function<juce::Array<MarlSound> (bool includeCloud)> sounds;
        std::function<void()> deselectAll;

        juce::SparseSet<int> getSelectedRows() const override { return rows != nullptr ? rows() : juce::SparseSet<int>(); }
        juce::Array<MarlSound> collectSelectedSounds (bool includeCloud) override
        {
            return sounds != nullptr ? sounds (includeCloud) : juce::Array<MarlSound>();
        }
        void deselectAllRows() override
        {
            if (deselectAll != nullptr)
                deselectAll();
        }
    };

    /** The collections panel's new search over its selection (a new run of
        the current search without it). */
    std::function<void()> onRefreshCollectionFilters = [] {};
    std::function<void()> onSearchCurrentCollections;

    /** The batch notices of the database (start, end, cancel); the wiring
        hears them from the database's batch broadcasters. */
    void batchStarted();
    void batchEnded();

private:
    MarlComponent& owner;
    std::atomic<bool> batchCancelled { false };
    std::atomic<int> latestBatchCount { 0 };
    std::atomic<bool> batchProgressPosted { false };

public:
    Selection selection;
    RemoveSoundsCommand remove;
    RelinkCommand relink;
    WriteMetadataCommand writeMetadata;
    AddImageCommand addImage;
    BatchNotices notices;

private:
    ListenerRegistrations registrations;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // DialogPresenter and BatchNotices::Host
    void showMessage (const MessageDialog::Options& options) override;
    // BatchStarter
    bool startBatch (const juce::SparseSet<int>& rows, int operation, const juce::String& text) override;
    // BatchThreadDelegate (batch thread)
    bool wantsToCancel() const override { return batchCancelled.load(); }
    /** The rows handled so far reach the batch dialog's progress line; one
        post at a time carries the latest count. */
    void batchProgressChanged (int count) override;
    void showBatchProgress();
    // BatchNotices::Host
    bool watcherStarted() const override;
    void pauseWatchedFolders() override;
    void resumeWatchedFolders() override;
    void showBatchDialog() override;
    void hideBatchDialog() override;
    void refreshCollectionSearchFilters() override { onRefreshCollectionFilters(); }
    void reloadCurrentFile() override;
    void searchCurrentCollections() override;

    JUCE_DECLARE_NON_COPYABLE (BatchWiring)
};
