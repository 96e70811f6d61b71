#pragma once

#include "MessageDialog.h"

#include <sound/MarlSound.h>

#include <juce_gui_basics/juce_gui_basics.h>

/*  The narrow views the maintenance commands (remove, relink, remap, CSV
    export, write-back, artwork, repair) have of the rest of the program.
    The controller answers them with its panels and its database; tests
    answer them with doubles. All are used on the message thread. */

/** The results table's selection. */
class ResultsSelection
{
public:
    virtual ~ResultsSelection() = default;
    /** The selected row numbers as they are now. */
    virtual juce::SparseSet<int> getSelectedRows() const = 0;
    /** Copies of the selected rows' records; cloud sounds only with includeCloud. */
    virtual juce::Array<MarlSound> collectSelectedSounds (bool includeCloud) = 0;
    virtual void deselectAllRows() {}
};

/** Starts an operation of the database's batch thread over result rows.
    The rows become their sounds within the call. False when refused. */
class BatchStarter
{
public:
    virtual ~BatchStarter() = default;
    virtual bool startBatch (const juce::SparseSet<int>& rows, int operation, const juce::String& text) = 0;
};

/** Shows the controller's message dialog (set up, then shown animated at
    400 × 183). */
class DialogPresenter
{
public:
    virtual ~DialogPresenter() = default;
    virtual void showMessage (const MessageDialog::Options& options) = 0;
    /** Whether the dialog shows something now. */
    virtual bool isShowingMessage() const { return false; }
};

/** The file choosers of the commands; empty answers mean cancelled. */
class FileChooserSeam
{
public:
    struct Request
    {
        juce::String title;
        juce::File start;
        juce::String patterns;
        int flags = 0; // juce::FileBrowserComponent flags
    };

    virtual ~FileChooserSeam() = default;
    virtual juce::Array<juce::File> choose (const Request& request) = 0;
};

/** juce::FileChooser with the platform's dialog, run modally. */
class NativeFileChooser : public FileChooserSeam
{
public:
    juce::Array<juce::File> choose (const Request& request) override
    {
        juce::FileChooser chooser (request.title, request.start, request.patterns, true);
        if (! chooser.showDialog (request.flags, nullptr))
            return {};
        return chooser.getResults();
    }
};
