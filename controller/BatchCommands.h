#pragma once

#include "MaintenanceSeams.h"

#include <functional>

/*  The commands that run a batch operation over the results selection:
    remove, relink, write metadata into the files and add artwork. Each asks
    first (a confirmation or a chooser); the selected rows are read when the
    user confirms, and the batch turns them into their sounds at once, so a
    search that replaces the results afterwards cannot redirect the run.
    Message thread. */

/** "Delete from Harkwell": confirm, then remove the selected sounds from the
    catalogue (batch operation 2). */
class RemoveSoundsCommand
{
public:
    RemoveSoundsCommand (DialogPresenter& dialogToUse, ResultsSelection& selectionToUse, BatchStarter& batchToUse,
                         std::function<void()> clearAuditionToUse)
        : dialog (dialogToUse), selection (selectionToUse), batch (batchToUse), clearAudition (std::move (clearAuditionToUse)) {}

    void run();

private:
    void confirmed();

    DialogPresenter& dialog;
    ResultsSelection& selection;
    BatchStarter& batch;
    std::function<void()> clearAudition;
};

/** "Relink...": the user picks a file inside the folder to search; the
    missing files of the selected sounds are looked for there (batch
    operation 1). The folder is kept under "optionRelinkFolder". */
class RelinkCommand
{
public:
    RelinkCommand (FileChooserSeam& chooserToUse, ResultsSelection& selectionToUse, BatchStarter& batchToUse)
        : chooser (chooserToUse), selection (selectionToUse), batch (batchToUse) {}

    void run();

private:
    FileChooserSeam& chooser;
    ResultsSelection& selection;
    BatchStarter& batch;
};

/** "Embed metadata for selected...": tells how many of the selected files
    can be written, then writes the catalogue's metadata into them (batch
    operation 5). */
class WriteMetadataCommand
{
public:
    struct Counts
    {
        int writable = 0;
        int readOnly = 0;
    };

    WriteMetadataCommand (DialogPresenter& dialogToUse, ResultsSelection& selectionToUse, BatchStarter& batchToUse)
        : dialog (dialogToUse), selection (selectionToUse), batch (batchToUse) {}

    void run();

    /** Files that exist and are not folders, by write access; sounds without
        such a file are not counted. */
    static Counts countFiles (const juce::Array<MarlSound>& sounds);
    /** The confirmation's text for those counts. */
    static juce::String messageFor (Counts counts);

private:
    DialogPresenter& dialog;
    ResultsSelection& selection;
    BatchStarter& batch;
};

/** "Add Image to Selected Files..." and an image dropped on the metadata
    panel: confirm, then embed the picture in the selected sounds' files
    (batch operation 6). The picture's folder is kept under "ImageFolder". */
class AddImageCommand
{
public:
    AddImageCommand (DialogPresenter& dialogToUse, FileChooserSeam& chooserToUse, ResultsSelection& selectionToUse, BatchStarter& batchToUse)
        : dialog (dialogToUse), chooser (chooserToUse), selection (selectionToUse), batch (batchToUse) {}

    /** An empty path or a file that does not exist asks for the picture. */
    void run (juce::File image);

private:
    void confirmed (const juce::File& image);

    DialogPresenter& dialog;
    FileChooserSeam& chooser;
    ResultsSelection& selection;
    BatchStarter& batch;
};
