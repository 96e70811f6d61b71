/*
 * Asks for a target file, turns the collection ids into a catalogue filter and hands both to the
 * export closure. The start folder comes from a stored setting, and the folder of the chosen file
 * is written back to it at the end. A cancelled chooser ends the run before the catalogue is asked
 * for or the setting changed.
 */
#include "CsvExportCommand.h"

#include <LocalQueryDocument.h>
#include <Options.h>
#include <driver/BsonValue.h>

juce::File CsvExportCommand::proposedFile (const juce::File& folder)
{
    return folder.getNonexistentChildFile ("HarkwellLocalExport", ".csv", true);
}

juce::String CsvExportCommand::queryJson (const juce::StringArray& collectionIds, const juce::String& collectionName, int scope,
                                          const juce::String& userId)
{
    Search::Query query;
    Search::Sort sort;
    sort.field = "filePath";
    sort.forwards = true;
    query.withSort (sort);
    query.addFilter (Search::Filter (Search::Filter::Collection, "collectionId", collectionIds, "localDatabaseSource", collectionName));

    // Built like every search's filter, and logged in "searches.log" like one.
    const auto document = LocalQueryDocument::buildAndLog (query, scope, userId);
    // Only the filter document is turned into text; the caller passes it to the exporter with the
    // collection name "sounds".
    return juce::String (bsoncxx::to_legacy_json (document.filter.view()));
}

void CsvExportCommand::run (const juce::StringArray& collectionIds, const juce::String& collectionName, int scope)
{
    // An empty or relative setting falls back to the documents folder, because juce::File needs an
    // absolute path.
    const auto stored = Options::readStringOption (Options::optionExportCSVFolder, {});
    auto folder = stored.isNotEmpty() && juce::File::isAbsolutePath (stored)
                      ? juce::File (stored)
                      : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // "Import from CSV..." keeps the CSV file itself under this setting.
    if (folder.existsAsFile())
        folder = folder.getParentDirectory();

    FileChooserSeam::Request request;
    request.title = "Export...";
    // The proposed name is one not yet taken in the folder. The user may still pick an existing
    // file, which the warning flag below covers.
    request.start = proposedFile (folder);
    request.patterns = "*.csv";
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting;
    const auto results = chooser.choose (request);
    if (results.isEmpty())
        return;
    const auto target = results.getFirst();

    // Database name, port and user id are fetched only now, so they are current after the time the
    // chooser was open.
    const auto where = catalogue();
    const bool exported = exporter (target, where.databaseName, where.port, "sounds",
                                    queryJson (collectionIds, collectionName, scope, where.userId));
    // A failed export only shows the message; the run goes on to store the folder. For
    // "/Users/a/x.csv" that is "/Users/a".
    if (! exported)
    {
        MessageDialog::Options options;
        options.title = "Exporting to CSV failed";
        options.message = "Ensure that your columns look correct and try again.";
        dialog.showMessage (options.withConfirmButton ("Got it"));
    }

    // Kept whether the export worked or not.
    if (auto* settings = Options::getInstance())
        settings->writeStringOption (Options::optionExportCSVFolder, target.getFullPathName().upToLastOccurrenceOf ("/", false, false));
}
