#pragma once

#include "MaintenanceSeams.h"

#include <functional>

/** Exports the catalogue records of the sounds in a collection and every
    collection below it to a CSV file the user chooses, through the bundled
    export tool. The folder of the chosen file is kept under
    "ExportCSVFolder". Message thread; blocks while the tool runs. */
class CsvExportCommand
{
public:
    /** Where the catalogue runs. */
    struct Catalogue
    {
        juce::String databaseName;
        int port = 0;
        juce::String userId;
    };

    /** The export tool's call (MongoExporter::exportToFile in the application). */
    using Exporter = std::function<bool (juce::File target, juce::String databaseName, int port,
                                         juce::String collectionName, juce::String queryJson)>;

    CsvExportCommand (DialogPresenter& dialogToUse, FileChooserSeam& chooserToUse, std::function<Catalogue()> catalogueToUse, Exporter exporterToUse)
        : dialog (dialogToUse), chooser (chooserToUse), catalogue (std::move (catalogueToUse)), exporter (std::move (exporterToUse)) {}

    /** ids: the collection's own id, then its descendants'; scope: a
        LocalQueryDocument::UserIdScope (system for a system collection). */
    void run (const juce::StringArray& collectionIds, const juce::String& collectionName, int scope);

    /** "HarkwellLocalExport.csv" in the folder, or the first free
        "HarkwellLocalExport(2).csv", "(3)"... */
    static juce::File proposedFile (const juce::File& folder);
    /** The filter of the "sounds" collection for those collections, as the
        driver's legacy extended JSON. */
    static juce::String queryJson (const juce::StringArray& collectionIds, const juce::String& collectionName, int scope,
                                   const juce::String& userId);

private:
    DialogPresenter& dialog;
    FileChooserSeam& chooser;
    std::function<Catalogue()> catalogue;
    Exporter exporter;
};
