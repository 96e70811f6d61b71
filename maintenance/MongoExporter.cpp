/*
 * Runs an external export tool and turns its output into the finished CSV file. The query is first
 * translated into the form the tool reads, then the tool writes to a scratch file while this code
 * polls it against a time limit. After a clean exit the tool's header of field keys is checked and
 * swapped for display names, and the rows are copied unchanged. The list from getExportFields
 * drives the arguments, the header check and the new header, so the columns stay aligned only
 * while all three use it.
 */
#include "MongoExporter.h"

#include <MarlLogger.h>
#include <ResourceUtilities.h>
#include <metadata/MarlMetadata.h>

#include <unistd.h>

namespace
{
constexpr const char* source = "MongoExporter::exportToFile:";

void fail (const juce::String& reason)
{
    MarlLogger::getInstance().logError (source, "Failed to export CSV: " + reason);
}

// Quotes a cell only when it holds a comma, a quote or a line break, and doubles inner quotes: 5"
// disc becomes "5"" disc".
juce::String csvCell (const juce::String& text)
{
    if (! text.containsAnyOf (",\"\r\n"))
        return text;
    return "\"" + text.replace ("\"", "\"\"") + "\"";
}

// Walks the query recursively and builds new arrays and objects instead of editing in place, since
// copies of a var share the same underlying object.
juce::var rewritten (const juce::var& value)
{
    if (auto* array = value.getArray())
    {
        juce::Array<juce::var> out;
        for (const auto& item : *array)
            out.add (rewritten (item));
        return out;
    }

    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return value;

    const auto& properties = object->getProperties();
    const auto regex = properties.getWithDefault ("$regex", juce::var());
    const auto options = properties.getWithDefault ("$options", juce::var (juce::String()));
    // Counts the keys so that an object with further operators is not mistaken for a plain
    // expression: {"$regex": "a", "$in": []} has two keys but no $options, so one is expected and
    // it is copied as it is.
    const bool onlyRegexKeys = properties.size() == (properties.contains ("$options") ? 2 : 1);

    // {"$regex": "^a", "$options": "i"} becomes {"$regularExpression": {"pattern": "^a",
    // "options": "i"}}; a missing $options gives an empty string. A $regex that is not a string
    // falls through to the copy below.
    if (regex.isString() && options.isString() && onlyRegexKeys)
    {
        auto* inner = new juce::DynamicObject();
        inner->setProperty ("pattern", regex);
        inner->setProperty ("options", options);
        auto* outer = new juce::DynamicObject();
        outer->setProperty ("$regularExpression", juce::var (inner));
        return juce::var (outer);
    }

    auto* copy = new juce::DynamicObject();
    for (const auto& property : properties)
        copy->setProperty (property.name, rewritten (property.value));
    return juce::var (copy);
}

/** Writes the header line of names, then the tool's rows after its own
    header line, into `out`. */
bool rewriteOutput (const juce::File& toolOutput, juce::OutputStream& out, juce::String& error)
{
    juce::FileInputStream in (toolOutput);
    if (! in.openedOk())
    {
        error = "cannot read " + toolOutput.getFullPathName();
        return false;
    }

    // The tool's header holds the field keys, which never contain a line break.
    const auto expectedKeys = MongoExporter::getExportFields().joinIntoString (",");
    // Reading this line also moves the stream to the first row, where the copy below starts.
    const auto toolHeader = in.readNextLine();
    if (toolHeader != expectedKeys)
    {
        error = "unexpected header line: " + toolHeader.substring (0, 200);
        return false;
    }

    if (! out.writeText (MongoExporter::getHeaderLine() + "\n", false, false, nullptr))
    {
        error = "cannot write the header";
        return false;
    }

    // Zero remaining bytes is a valid export without rows; otherwise a short copy counts as a
    // failure.
    const auto remaining = in.getTotalLength() - in.getPosition();
    if (remaining > 0 && out.writeFromInputStream (in, -1) != remaining)
    {
        error = "cannot copy the rows";
        return false;
    }
    return true;
}
} // namespace

std::atomic<int>& MongoExporter::timeLimitMs()
{
    // Ten minutes, 600000 ms, shared by all exports. Callers get a reference and can store another
    // limit.
    static std::atomic<int> limit { 10 * 60 * 1000 };
    return limit;
}

juce::File MongoExporter::getExecutable()
{
    return ResourceUtilities::getResourcesFolder().getChildFile ("mongoexport");
}

juce::StringArray MongoExporter::getExportFields()
{
    // The twins are collected in a pass of their own because a twin may stand before its base
    // field in the table.
    juce::StringArray twins;
    const auto all = MarlMetadata::getAllFields();
    for (const auto& entry : all)
    {
        const auto twin = MarlMetadata::mapToHidden (entry.id);
        if (twin != entry.id)
            twins.add (MarlMetadata::identifierFromEnum (twin));
    }
    const auto excluded = MarlMetadata::getExportExcludeFields();

    // The exclusion list is not applied to this first key, and addIfNotAlreadyThere keeps it from
    // appearing twice if the table holds it too.
    juce::StringArray fields { "marlUUID" };
    for (const auto& entry : all)
    {
        const auto key = entry.identifier.toString();
        if (! twins.contains (key) && ! excluded.contains (key))
            fields.addIfNotAlreadyThere (key);
    }
    return fields;
}

juce::String MongoExporter::getHeaderLine()
{
    const auto all = MarlMetadata::getAllFields();
    juce::StringArray names;
    for (const auto& key : getExportFields())
    {
        // A key without a table row keeps itself as its column name, so the number of columns
        // never changes.
        auto name = key;
        for (const auto& entry : all)
            if (entry.identifier.toString() == key)
                name = entry.name;
        names.add (csvCell (name));
    }
    return names.joinIntoString (",");
}

juce::Result MongoExporter::rewriteRegularExpressions (const juce::String& legacyJson, juce::String& canonicalJson)
{
    // Cleared first, so a failure leaves no stale query behind. Blank text counts as empty and
    // succeeds, which later exports every document.
    canonicalJson = {};
    if (legacyJson.trim().isEmpty())
        return juce::Result::ok();

    juce::var parsed;
    const auto result = juce::JSON::parse (legacyJson, parsed);
    if (result.failed())
        return result;
    // Valid JSON such as a top-level array parses but cannot serve as a query.
    if (parsed.getDynamicObject() == nullptr)
        return juce::Result::fail ("the query is not a JSON object");

    canonicalJson = juce::JSON::toString (rewritten (parsed), true);
    return juce::Result::ok();
}

juce::StringArray MongoExporter::buildArguments (const juce::File& executable, const juce::String& databaseName, int port,
                                                 const juce::String& collectionName, const juce::String& query, const juce::File& output)
{
    // Each value is an entry of its own, so spaces and quotes in paths or in the query need no
    // escaping.
    juce::StringArray args { executable.getFullPathName(),
                             "--port", juce::String (port),
                             "--db", databaseName,
                             "--collection", collectionName,
                             "--type", "csv",
                             "--fields", getExportFields().joinIntoString (",") };
    // Without a query the option is left out altogether, and the tool exports the whole
    // collection.
    if (query.isNotEmpty())
        args.addArray ({ "--query", query });
    args.addArray ({ "--out", output.getFullPathName() });
    return args;
}

bool MongoExporter::exportToFile (juce::File target, juce::String databaseName, int port, juce::String collectionName, juce::String queryJson)
{
    return exportToFileWith (getExecutable(), target, databaseName, port, collectionName, queryJson);
}

bool MongoExporter::exportToFileWith (const juce::File& executable, juce::File target, juce::String databaseName, int port,
                                      juce::String collectionName, juce::String queryJson)
{
    if (target == juce::File() || databaseName.isEmpty() || collectionName.isEmpty() || port <= 0)
    {
        fail ("missing target, database, collection or port");
        return false;
    }

    // ChildProcess::start reports success even for a file it cannot run.
    if (! executable.existsAsFile() || ::access (executable.getFullPathName().toRawUTF8(), X_OK) != 0)
    {
        fail ("no executable tool at " + executable.getFullPathName());
        return false;
    }

    juce::String query;
    const auto rewrite = rewriteRegularExpressions (queryJson, query);
    if (rewrite.failed())
    {
        fail ("the query is not valid JSON: " + rewrite.getErrorMessage());
        return false;
    }

    // For songs.csv this is songs.csv_tmp in the same folder. A leftover from an earlier run is
    // deleted so that its existence later shows that this run wrote it.
    const juce::File toolOutput (target.getFullPathName() + "_tmp");
    toolOutput.deleteFile();

    juce::ChildProcess tool;
    if (! tool.start (buildArguments (executable, databaseName, port, collectionName, query, toolOutput),
                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        fail ("the tool did not start");
        return false;
    }

    const auto started = juce::Time::getMillisecondCounter();
    while (! tool.waitForProcessToFinish (50))
    {
        // The unsigned subtraction stays right when the millisecond counter wraps around. The
        // limit is read again on each pass, about every 50 ms, so a change takes effect during a
        // run.
        if ((int) (juce::Time::getMillisecondCounter() - started) > timeLimitMs().load())
        {
            tool.kill();
            // Gives the killed process up to two seconds to end before its output file is deleted.
            tool.waitForProcessToFinish (2000);
            toolOutput.deleteFile();
            fail ("the tool ran longer than " + juce::String (timeLimitMs().load()) + " ms and was stopped");
            return false;
        }
    }

    const auto exitCode = tool.getExitCode();
    const auto messages = tool.readAllProcessOutput().trim();
    // A zero exit code alone is not enough: the file must exist as well.
    if (exitCode != 0 || ! toolOutput.existsAsFile())
    {
        toolOutput.deleteFile();
        fail ("the tool ended with code " + juce::String (exitCode) + ": " + messages);
        return false;
    }

    bool written = false;
    juce::String error;
    {
        // TemporaryFile renames itself over the target only when complete.
        juce::TemporaryFile finalFile (target);
        {
            juce::FileOutputStream out (finalFile.getFile());
            // The order matters: rewriteOutput runs only on an opened stream and sets an error
            // whenever it fails, so an empty error further down means the stream could not be
            // opened.
            written = out.openedOk() && rewriteOutput (toolOutput, out, error);
            if (written)
            {
                // Buffered bytes may reach the disk only here, so a full disk can show up after
                // every write seemed to succeed.
                out.flush();
                written = out.getStatus().wasOk();
                if (! written)
                    error = out.getStatus().getErrorMessage();
            }
            else if (error.isEmpty())
            {
                error = "cannot write next to " + target.getFullPathName();
            }
        }
        // The inner block has closed the stream by now, so the complete file is on disk before it
        // replaces the target.
        if (written && ! finalFile.overwriteTargetFileWithTemporary())
        {
            written = false;
            error = "cannot replace " + target.getFullPathName();
        }
    }

    // Runs before the result is examined, so the scratch file goes away on success and failure
    // alike.
    toolOutput.deleteFile();
    if (! written)
    {
        fail (error);
        return false;
    }

    MarlLogger::getInstance().logVerbose (source, "exported to " + target.getFullPathName() + ": " + messages);
    return true;
}
