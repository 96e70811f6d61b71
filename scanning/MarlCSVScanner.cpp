/*
 * Imports a CSV file on a thread of its own, turning its rows into sound records queued on the
 * database. run resets the counters, and importFromCSV matches header titles to metadata fields,
 * then finds, builds or skips a sound for each row before laying the row's cells over it. Queued
 * sounds are written by flush in batches and at the end, and one failed flush marks the whole
 * import as failed. Rows not imported gather in skippedRows, which goes to the log and the
 * listeners once reading is over.
 */
#include "MarlCSVScanner.h"

#include "CsvCellConverter.h"
#include "DatabaseFieldNames.h"
#include "MarlLogger.h"
#include "metadata/MarlMetadata.h"
#include "MarlScanner.h"
#include "MultimonoFileCollector.h"
#include "Options.h"
#include "ScanCatalogue.h"
#include "SoundMetadataReader.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
const juce::String source ("MarlCSVScanner::importFromCSV:");

// What a CSV column feeds, held at the same index as its header title. One that stays unmapped has
// a title no metadata field carries, and its cells are ignored.
struct Column
{
    bool mapped = false;
    juce::Identifier field;
    int type = 0;
};

// Cuts at the last underscore, so "ab_12_7" gives "ab_12". Without an underscore the whole text
// would come back, which is why callers test for one first.
juce::String libraryIdFromUuid (const juce::String& uuid)
{
    return uuid.upToLastOccurrenceOf ("_", false, false);
}
} // namespace

MarlCSVScanner::MarlCSVScanner()
    : juce::Thread ("MarlCSVScanThread")
{
    targetCollection.initialize();
    if (auto* options = Options::getInstance())
        options->addOptionListener (this);
}

MarlCSVScanner::~MarlCSVScanner()
{
    // The thread uses the members until run returns, so the owner has to stop it before destroying
    // this object.
    jassert (! isThreadRunning());
    reader.reset();
    // Does not create Options just to leave it, which matters when it has already been destroyed
    // at shutdown.
    if (auto* options = Options::getInstanceWithoutCreating())
        options->removeOptionListener (this);
}

void MarlCSVScanner::optionChanged (OptionBroadcaster*, const juce::Identifier& key)
{
    if (key == Options::optionLogScanFailures)
        logScanFailures = Options::logScanFailures();
}

void MarlCSVScanner::appendToSkippedFilesLog (const juce::StringArray& rows)
{
    MarlScanner::appendPiecesToSkippedFilesLog ({ MarlScanner::skippedFilesLogTimeLine(), "======= CSV ROWS that failed to import =======\n",
                                                  rows.joinIntoString ("\n"), "\n", "\n" });
}

void MarlCSVScanner::run()
{
    // Everything a run accumulates is reset here, so a second run does not inherit the first one's
    // rows or its write failure.
    skippedRows.clear();
    logScanFailures = Options::logScanFailures();
    numRowsImported = 0;
    numMisSizedRows = 0;
    allWritesSucceeded = true;

    forEachMarlListener<MarlScanListener> ([this] (MarlScanListener& l) { l.startScan (this); });

    importFromCSV();

    // Written only after importFromCSV has returned, because the MarlScanner made in there deletes
    // the log.
    if (! skippedRows.isEmpty())
        appendToSkippedFilesLog (skippedRows);

    const auto rows = skippedRows;
    // Also sent after a scanFailed, so for listeners it marks the end of the run.
    forEachMarlListener<MarlScanListener> ([this, &rows] (MarlScanListener& l) { l.scanCompletedSuccessfully (this, rows, {}); });
}

bool MarlCSVScanner::flush()
{
    // Having no database counts as a failed write, so such an import ends in reportFailure.
    const bool ok = database != nullptr && database->flushToMongo (database->getCurrentDatabaseName());
    // Failure sticks: results of true, false, true leave this false, and the import reports it at
    // the end.
    allWritesSucceeded = allWritesSucceeded && ok;
    return ok;
}

void MarlCSVScanner::reportFailure (const juce::String& message)
{
    forEachMarlListener<MarlScanListener> ([this, &message] (MarlScanListener& l) { l.scanFailed (this, "Failed to scan CSV", message, {}); });
}

void MarlCSVScanner::importFromCSV()
{
    auto& logger = MarlLogger::getInstance();

    // These cases return without a scanFailed; listeners see the start and then the completion
    // with no rows.
    if (csvFile.getFullPathName().isEmpty() || ! csvFile.exists() || csvFile.isDirectory())
        return;

    try
    {
        reader = std::make_unique<CsvReader> (csvFile);
    }
    catch (...)
    {
        reportFailure ("CSV file is either missing \".csv\" extension, or improperly formatted.");
        return;
    }

    // Columns by header title; the last row of the table with that title wins.
    const auto fields = MarlMetadata::getAllFields();
    const auto& names = reader->getColumnNames();
    std::vector<Column> columns (names.size());
    // -1 means the file has no such column; cell() then gives an empty string. If a title occurs
    // twice, the later column is used.
    int uuidColumn = -1, pathColumn = -1;

    for (size_t c = 0; c < names.size(); ++c)
    {
        const auto name = juce::String::fromUTF8 (names[c].data(), (int) names[c].size());
        for (auto& entry : fields)
        {
            if (entry.name == name)
            {
                columns[c].mapped = true;
                columns[c].field = entry.identifier;
                columns[c].type = entry.type;
            }
        }
        if (columns[c].mapped && columns[c].field == metadata::uuid)
            uuidColumn = (int) c;
        if (columns[c].mapped && columns[c].field == metadata::filePath)
            pathColumn = (int) c;
    }

    if (uuidColumn < 0 && pathColumn < 0)
    {
        logger.logError (source, "Invalid CSV file.Must contain at least a UUID or filepath column.");
        reportFailure ("Must contain at least a UUID or filepath column.");
        return;
    }

    // Fields left out of an export are not taken from a CSV either, even if a column names them.
    const auto excluded = MarlMetadata::getExportExcludeFields();
    const auto targetId = targetCollection.id();

    MarlScanner scanner; // only its record builder is used; deletes "skippedfiles.log"
    juce::AudioFormatManager formats;
    SoundMetadataReader::registerFormats (formats);
    bool cancel = false;
    int rowNumber = 0;

    std::vector<std::string> cells;
    while (reader->readRow (cells))
    {
        if (threadShouldExit())
        {
            // Quitting: keep the rows already applied.
            flush();
            cancel = true;
            break;
        }

        // Tested before the row is handled and counting imported rows only, so it flushes at 0,
        // 5000, 10000 and so on.
        if (numRowsImported % 5000 == 0)
            flush();

        // Counts the rows the reader hands over, so it can differ from the line in the file: if
        // the second data row is dropped by the reader, the third is reported as Row 2.
        ++rowNumber;
        auto cell = [&cells] (int index) {
            return index < 0 ? juce::String() : juce::String::fromUTF8 (cells[(size_t) index].data(), (int) cells[(size_t) index].size());
        };
        const auto uuid = cell (uuidColumn);
        const auto path = cell (pathColumn);

        if (uuidColumn >= 0)
            logger.logVerbose (source, "uuid: " + uuid);
        if (pathColumn >= 0)
            logger.logVerbose (source, "filepath: " + path);

        auto skipRow = [&] (const juce::String& reason) {
            skippedRows.add ("Row: " + juce::String (rowNumber) + " UUID: " + uuid + " Filepath: " + path + reason);
        };

        auto sound = database != nullptr ? database->findDocument (uuid, path) : MarlSound();

        // A known sound is updated in place: fields without a mapped column keep their stored
        // values.
        if (SoundMetadataReader::hasFields (sound))
        {
            sound.setProperty (metadata::dirty, 1);
            if (uuid.isNotEmpty())
            {
                // A record may have been found by its path, in which case the row's uuid replaces
                // the stored one.
                sound.setProperty (metadata::uuid, uuid);
                if (path == "Cloud" && uuid.containsChar ('_'))
                    sound.setProperty (metadata::libraryId, libraryIdFromUuid (uuid));
            }
            else if (sound.getProperty (metadata::uuid).toString().isEmpty())
                sound.setProperty (metadata::uuid, juce::Uuid().toString());

            logger.logWarning (source, "Found record with path: " + sound.getProperty (metadata::filePath).toString());
        }
        else
        {
            if (uuid.isNotEmpty())
            {
                sound.setProperty (metadata::uuid, uuid);
                if (path == "Cloud" && uuid.containsChar ('_'))
                    sound.setProperty (metadata::libraryId, libraryIdFromUuid (uuid));
            }
            else
                sound.setProperty (metadata::uuid, juce::Uuid().toString());

            // Without a target collection the import can only update sounds already in the
            // database; a new one has nowhere to go.
            if (targetId.isEmpty())
            {
                logger.logError (source, "No collection is specified, so will not attempt to import from matching file on disk.");
                skipRow (" Reason: no match in database");
                continue;
            }
            if (path.isEmpty())
            {
                logger.logWarning (source, "No previous record matches current csv row, and no filepath provided.");
                skipRow (" Reason: no matching uuid, no filepath given");
                continue;
            }

            sound.setProperty (metadata::filePath, path);
            logger.logWarning (source, "No previous record matches current csv row, attempting to import from file.");

            const juce::File file (path);
            // If the file can't be used, the row is still imported, from its cells alone. Only an
            // absolute path is tried.
            if (path != "Cloud" && juce::File::isAbsolutePath (path) && file.exists())
            {
                const auto entry = MultimonoFileCollector::groupOne (file);
                auto fromFile = scanner.createMetadataWithFile (formats, file, entry.files, {}, juce::Time::currentTimeMillis(), targetCollection);
                if (SoundMetadataReader::hasFields (fromFile))
                {
                    // The row names the sound: keep its uuid over the builder's new one.
                    const auto keptUuid = sound.getProperty (metadata::uuid);
                    // Replaces everything set so far, so the row's uuid has to be put back
                    // afterwards. If the row gave none, the builder's own uuid stands.
                    sound = fromFile;
                    if (uuid.isNotEmpty())
                        sound.setProperty (metadata::uuid, keptUuid);
                    logger.logVerbose (source, "Inherent audio properties successfully imported from file.");
                }
            }
        }

        // Apply the row.
        const auto now = juce::Time::currentTimeMillis();
        // Runs after the record or file has been read, so that a mapped cell wins over the value
        // found there.
        for (size_t c = 0; c < columns.size(); ++c)
        {
            if (! columns[c].mapped || excluded.contains (columns[c].field.toString()))
                continue;
            sound.setProperty (columns[c].field,
                               CsvCellConverter::convert (cell ((int) c), columns[c].type, columns[c].field == metadata::timeModified, now));
        }
        // Has to follow the loop above, so that the refreshed fields are worked out from the row's
        // values and not the earlier ones.
        sound.refreshNormalizedFields();
        sound.refreshBextAndXML();
        sound.refreshSearchableFields();

        // Finish the row.
        if (targetId.isNotEmpty())
        {
            // The array holds the target alone, so a known sound loses whatever userLib it had
            // before.
            sound.setProperty (metadata::userLib, juce::Array<juce::var> { juce::var (targetId) });
            sound.setProperty (metadata::userId, targetCollection.userId());
        }
        if (database != nullptr)
            database->addQueuedSound (sound);
        ++numRowsImported;

        const auto name = sound.getProperty (metadata::filename).toString();
        forEachMarlListener<MarlScanListener> ([&] (MarlScanListener& l) {
            l.fileScanned (this, name, numRowsImported);
            cancel = l.wantsToCancel (this);
        });

        if (cancel)
        {
            flush();
            break;
        }
    }

    // Both ways of stopping early have flushed already; this writes the rows queued since the last
    // batch.
    if (! cancel)
        flush();

    // The rows the reader could not take, in the order of their lines.
    numMisSizedRows = reader->getNumDroppedRows();
    std::vector<std::pair<int, juce::String>> unread;
    const auto expected = juce::String ((int) names.size());
    for (auto line : reader->getDroppedRowLines())
        unread.emplace_back (line, "Line: " + juce::String (line) + " Reason: the row does not have " + expected + " fields like the header");
    for (auto line : reader->getUnclosedQuoteLines())
        unread.emplace_back (line, "Line: " + juce::String (line) + " Reason: a quote opens a field on this line and is never closed");
    // Merges the two lists by line: dropped rows at 4 and 9 and an open quote at 6 come out as 4,
    // 6, 9. They follow the "Row:" entries already in skippedRows.
    std::stable_sort (unread.begin(), unread.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [line, text] : unread)
        skippedRows.add (text);

    if (numMisSizedRows > 0)
        logger.logWarning (source, juce::String (numMisSizedRows) + " rows were skipped because their number of fields differs from the header's.");
    if (const auto unclosed = (int) reader->getUnclosedQuoteLines().size(); unclosed > 0)
        logger.logWarning (source, juce::String (unclosed) + " lines were skipped because a quote on them is never closed.");

    // Checked last, after the final flush, so a failure in any batch is reported once.
    if (! allWritesSucceeded)
    {
        logger.logError (source, "The imported rows could not be written to the catalogue.");
        reportFailure ("The imported rows could not be written to the catalogue.");
    }
}
