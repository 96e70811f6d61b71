/*
 * Turns the current selection into batch operations. Each command first asks something, through a
 * dialog or a file chooser, and then passes the selected rows, the operation and one text argument
 * to startBatch. The dialog callbacks capture the command itself, so it must outlive an open
 * dialog, and they read the selected rows when the user confirms, not when the dialog opens. The
 * relink and image folders are remembered in the options.
 */
#include "BatchCommands.h"

#include <BatchOperation.h>
#include <DatabaseFieldNames.h>
#include <Options.h>

namespace
{
MessageDialog::Options message (const juce::String& title, const juce::String& text)
{
    MessageDialog::Options options;
    options.title = title;
    options.message = text;
    return options;
}

juce::File documentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

/** The folder stored under key, or the Documents folder. */
juce::File storedFolder (const juce::Identifier& key)
{
    const auto path = Options::readStringOption (key, {});
    // A stored path that is empty or not absolute falls back to Documents.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : documentsFolder();
}

void storeFolder (const juce::Identifier& key, const juce::File& file)
{
    // Keeps the part before the last slash: "/Art/Covers/a.png" stores "/Art/Covers". Without an
    // options object nothing is remembered.
    if (auto* options = Options::getInstance())
        options->writeStringOption (key, file.getFullPathName().upToLastOccurrenceOf ("/", false, false));
}
} // namespace

//==============================================================================
void RemoveSoundsCommand::run()
{
    dialog.showMessage (message ("Remove sounds?",
                                 "Are you sure you want to remove these sounds?\n"
                                 "Sounds in Watched Folder collections will be restored when Harkwell restarts.")
                            .withCancelButton ("Cancel")
                            .withConfirmButton ("Remove", [this] { confirmed(); }));
}

void RemoveSoundsCommand::confirmed()
{
    // The audition is cleared before the removal starts; the callback is optional.
    if (clearAudition)
        clearAudition();
    // The rows must be read before the selection is cleared on the next line, or the batch would
    // get none.
    batch.startBatch (selection.getSelectedRows(), BatchOperation::remove, {});
    selection.deselectAllRows();
}

//==============================================================================
void RelinkCommand::run()
{
    FileChooserSeam::Request request;
    request.title = juce::translate ("Select directory to Relink selected file(s)...");
    request.start = Options::getRelinkFolder();
    request.patterns = "*";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    const auto results = chooser.choose (request);
    // Cancelling leaves both the remembered folder and the sounds as they were.
    if (results.isEmpty())
        return;

    // The folder holding the picked file is searched.
    storeFolder (Options::optionRelinkFolder, results.getFirst());
    const auto folder = results.getFirst().getFullPathName().upToLastOccurrenceOf ("/", false, false);
    // Starts without a confirmation dialog; picking "/Sounds/Rain/a.wav" passes "/Sounds/Rain" as
    // the folder.
    batch.startBatch (selection.getSelectedRows(), BatchOperation::relink, folder);
}

//==============================================================================
WriteMetadataCommand::Counts WriteMetadataCommand::countFiles (const juce::Array<MarlSound>& sounds)
{
    Counts counts;
    for (const auto& sound : sounds)
    {
        const auto path = sound.getProperty (metadata::filePath).toString();
        // Sounds without an absolute path or an existing file fall in neither count, so the two
        // can add up to less than the selection.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        if (! file.existsAsFile())
            continue;
        // The conditional picks the counter itself, so the increment changes that member of
        // counts.
        ++(file.hasWriteAccess() ? counts.writable : counts.readOnly);
    }
    return counts;
}

juce::String WriteMetadataCommand::messageFor (Counts counts)
{
    const juce::String question ("Writing files cannot be undone. Are you sure you want to do this?");
    const juce::String trailingQuestion ("\nWriting files cannot be undone. Are you sure you want to do this ?");

    if (counts.readOnly == 0)
        return question;
    // At least one file is read-only from here on, so no writable file means that all the files
    // counted are read-only.
    if (counts.writable == 0)
        return "All selected files are read-only." + trailingQuestion;

    const auto readOnly = counts.readOnly == 1 ? juce::String ("1 selected file is read-only. ")
                                               : juce::String (counts.readOnly) + " selected files are read-only.";
    // With 3 read-only and 5 writable files this reads "3 selected files are read-only. Proceeding
    // will update 5", then the question on a new line.
    return readOnly + " Proceeding will update " + juce::String (counts.writable) + trailingQuestion;
}

void WriteMetadataCommand::run()
{
    // The counts only shape the message and the buttons; the batch gets the selected rows,
    // read-only files included.
    const auto counts = countFiles (selection.collectSelectedSounds (false));
    auto options = message ("Warning!", messageFor (counts));

    if (counts.writable == 0 && counts.readOnly > 0)
    {
        // Nothing could be written: "Confirm" only closes.
        dialog.showMessage (options.withConfirmButton ("Confirm"));
        return;
    }

    if (counts.writable > 0)
        options = options.withCancelButton ("Cancel");
    dialog.showMessage (options.withConfirmButton ("Confirm", [this] {
        batch.startBatch (selection.getSelectedRows(), BatchOperation::writeMetadata, {});
    }));
}

//==============================================================================
void AddImageCommand::run (juce::File image)
{
    // An image passed in that exists skips the chooser and goes straight to the confirmation.
    if (image.getFullPathName().isEmpty() || ! image.exists())
    {
        FileChooserSeam::Request request;
        request.title = juce::translate ("Add image ...");
        request.start = storedFolder (Options::optionImageFolder);
        request.patterns = "*.png,*.jpg,*.gif,*.jpeg";
        request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        const auto results = chooser.choose (request);
        // A cancelled chooser ends the command before any question is asked.
        if (results.isEmpty())
            return;
        image = results.getFirst();
    }

    // The image is captured by value, since the parameter is gone by the time the user answers.
    dialog.showMessage (message ("Add image to files?", "This operation cannot be undone.")
                            .withCancelButton ("Cancel")
                            .withConfirmButton ("Add", [this, image] { confirmed (image); }));
}

void AddImageCommand::confirmed (const juce::File& image)
{
    // The folder is remembered only after "Add", and also for an image that was passed in;
    // relinking stores its folder as soon as a file is picked.
    storeFolder (Options::optionImageFolder, image);
    batch.startBatch (selection.getSelectedRows(), BatchOperation::addArtwork, image.getFullPathName());
}
