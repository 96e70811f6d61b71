#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Exports documents of a catalogue collection into a CSV file through the
    bundled "mongoexport" tool: the fields of the metadata table that the
    export keeps ("marlUUID" first), one row per document, the fields' display
    names as the header line.

    The tool runs with an argument vector (never a shell line) into a
    temporary file named like the target with "_tmp" appended; its exit code
    and its output are checked, and it is stopped when it runs past the time
    limit. The target is then replaced in one rename by a complete file, or
    left as it was: a failed export leaves no temporary file and no half
    target behind.

    Synchronous: the caller (the message thread) waits for the tool. */
class MongoExporter
{
public:
    /** Exports the documents of collectionName in databaseName that match the
        query (JSON in the driver's legacy form; empty for all) from the server
        on the port into target. False on any failure, logged with
        "Failed to export CSV". */
    static bool exportToFile (juce::File target, juce::String databaseName, int port, juce::String collectionName, juce::String queryJson);

    /** The same with a given tool (tests). */
    static bool exportToFileWith (const juce::File& executable, juce::File target, juce::String databaseName, int port,
                                  juce::String collectionName, juce::String queryJson);

    /** The field keys the export writes, in order: "marlUUID", then every row
        of the metadata table that is not a "_normalized" twin and not left out
        of exports. */
    static juce::StringArray getExportFields();
    /** The header line for those fields: each row's display name. */
    static juce::String getHeaderLine();

    /** The query with every legacy regular expression ({"$regex": p,
        "$options": o}) written in the canonical form the tool reads
        ({"$regularExpression": {"pattern": p, "options": o}}); everything else
        as it was. An empty query stays empty. Fails on text that is not a
        JSON object. */
    static juce::Result rewriteRegularExpressions (const juce::String& legacyJson, juce::String& canonicalJson);

    /** The tool's command line, executable first, one argument per entry. */
    static juce::StringArray buildArguments (const juce::File& executable, const juce::String& databaseName, int port,
                                             const juce::String& collectionName, const juce::String& query, const juce::File& output);

    /** The bundled tool. */
    static juce::File getExecutable();

    /** The longest the tool may run before it is stopped (milliseconds). */
    static std::atomic<int>& timeLimitMs();

private:
    MongoExporter() = delete;
};
