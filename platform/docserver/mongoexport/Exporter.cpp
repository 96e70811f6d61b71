/*
 * Streams the documents of one collection from a MongoDB server to standard output or a file. The
 * filter is parsed before a connection is attempted, and a ping proves the server reachable before
 * an output file is opened. Documents then pass one at a time from the cursor to the CSV or JSON
 * writer, so the result set is not collected in memory here. File output goes to a temporary name
 * that becomes the final one after a complete export. Messages go to standard error, which keeps
 * standard output for data.
 */
#include "Exporter.h"

#include "CsvFormat.h"

#include <mongoc/mongoc.h>

#include <cstdio>
#include <memory>

namespace docserver::exporttool {
namespace {
// The three deleters let unique_ptr release libmongoc handles on the early returns too; unique_ptr
// does not call them for a null handle.
struct ClientDeleter
{
    void operator()(mongoc_client_t* c) const { mongoc_client_destroy(c); }
};
struct CollectionDeleter
{
    void operator()(mongoc_collection_t* c) const { mongoc_collection_destroy(c); }
};
struct CursorDeleter
{
    void operator()(mongoc_cursor_t* c) const { mongoc_cursor_destroy(c); }
};
/** An owned heap bson_t (bson_new / bson_new_from_json / BCON_NEW). */
class BsonPtr
{
public:
    explicit BsonPtr(bson_t* d) : doc(d) {}
    ~BsonPtr()
    {
        if (doc != nullptr) bson_destroy(doc);
    }
    bson_t* get() const noexcept { return doc; }
    // Takes ownership of d and destroys the document held before, so d must not be the pointer
    // already held.
    void reset(bson_t* d)
    {
        if (doc != nullptr) bson_destroy(doc);
        doc = d;
    }
    BsonPtr(const BsonPtr&) = delete;
    BsonPtr& operator=(const BsonPtr&) = delete;

private:
    bson_t* doc;
};

/** Initialises and cleans up libmongoc for the process. */
struct MongocRuntime
{
    MongocRuntime() { mongoc_init(); }
    ~MongocRuntime() { mongoc_cleanup(); }
};

void report(const char* message, const std::string& detail = {})
{
    std::fprintf(stderr, "%s%s\n", message, detail.c_str());
}
} // namespace

int runExport(const ExportOptions& options)
{
    // An empty filter matches every document, so it stays in place when no query was given.
    BsonPtr filter(bson_new());
    if (!options.query.empty())
    {
        bson_error_t error;
        bson_t* parsed = bson_new_from_json(reinterpret_cast<const uint8_t*>(options.query.data()),
                                            static_cast<ssize_t>(options.query.size()), &error);
        if (parsed == nullptr)
        {
            report("error validating settings: query '[", options.query + "]' is not valid JSON: " + error.message);
            return 1;
        }
        // The filter now owns the parsed document and frees the empty one it replaces.
        filter.reset(parsed);
    }

    // Declared before the client, collection and cursor because locals are destroyed in reverse
    // order: mongoc_cleanup must run after those handles are gone.
    MongocRuntime runtime;
    bson_error_t error;
    mongoc_uri_t* uri = mongoc_uri_new_with_error(options.uri().c_str(), &error);
    if (uri == nullptr)
    {
        report("error parsing connection string: ", error.message);
        return 1;
    }
    std::unique_ptr<mongoc_client_t, ClientDeleter> client(mongoc_client_new_from_uri(uri));
    // The client keeps its own copy of the URI, so this one can go whether or not the client was
    // created.
    mongoc_uri_destroy(uri);
    if (client == nullptr)
    {
        report("could not create a client for ", options.uri());
        return 1;
    }
    mongoc_client_set_error_api(client.get(), MONGOC_ERROR_API_VERSION_2);
    mongoc_client_set_appname(client.get(), "mongoexport");

    // libmongoc connects lazily; without this round trip an unreachable server would first show up
    // while reading the cursor.
    BsonPtr ping(BCON_NEW("ping", BCON_INT32(1)));
    if (!mongoc_client_command_simple(client.get(), "admin", ping.get(), nullptr, nullptr, &error))
    {
        report("could not connect to server: ", error.message);
        return 1;
    }
    if (!options.quiet)
        std::fprintf(stderr, "connected to: mongodb://%s:%d/\n", options.host.c_str(), options.port);

    std::unique_ptr<mongoc_collection_t, CollectionDeleter> collection(
        mongoc_client_get_collection(client.get(), options.db.c_str(), options.collection.c_str()));

    BsonPtr findOptions(bson_new());
    if (!options.fields.empty())
    {
        bson_t projection;
        // The child document writes into its parent's buffer, so findOptions must not be used
        // until the matching end call. Fields name and age give {projection: {name: 1, age: 1}};
        // with no fields the option is left out and whole documents come back.
        BSON_APPEND_DOCUMENT_BEGIN(findOptions.get(), "projection", &projection);
        for (const auto& field : options.fields)
            BSON_APPEND_INT32(&projection, field.c_str(), 1);
        bson_append_document_end(findOptions.get(), &projection);
    }

    std::FILE* out = stdout;
    std::string temporaryPath;
    if (!options.out.empty())
    {
        // For --out data.json the records go to data.json.partial, so an existing data.json stays
        // untouched until the rename.
        temporaryPath = options.out + ".partial";
        out = std::fopen(temporaryPath.c_str(), "wb");
        if (out == nullptr)
        {
            report("error opening output stream: cannot write to ", options.out);
            return 1;
        }
    }
    // For failures after the output is open: closes and removes the temporary file, but leaves
    // stdout open. The caller returns its result as the exit status.
    auto fail = [&](const char* message, const std::string& detail) -> int {
        report(message, detail);
        if (out != stdout)
        {
            std::fclose(out);
            std::remove(temporaryPath.c_str());
        }
        return 1;
    };

    const bool csv = options.type == "csv";
    if (csv && !options.noHeaderLine)
        std::fputs(CsvFormat::headerLine(options.fields).c_str(), out);

    // Creating the cursor sends nothing yet; a filter the server refuses is reported through
    // mongoc_cursor_error after the loop.
    std::unique_ptr<mongoc_cursor_t, CursorDeleter> cursor(
        mongoc_collection_find_with_opts(collection.get(), filter.get(), findOptions.get(), nullptr));
    const bson_t* doc = nullptr;
    long long count = 0;
    // The cursor owns doc and may reuse it on the next step, so each document is written out
    // before advancing.
    while (mongoc_cursor_next(cursor.get(), &doc))
    {
        if (csv)
        {
            std::fputs(CsvFormat::row(doc, options.fields).c_str(), out);
        }
        else
        {
            size_t len = 0;
            char* json = bson_as_relaxed_extended_json(doc, &len);
            std::fwrite(json, 1, len, out);
            std::fputc('\n', out);
            bson_free(json);
        }
        ++count;
    }
    // mongoc_cursor_next returns false at the end and on an error alike; this check keeps a broken
    // read from passing as a complete export.
    if (mongoc_cursor_error(cursor.get(), &error))
        return fail("Failed: error reading from db: ", error.message);

    if (out != stdout)
    {
        // Buffered data may fail to reach the disk as late as the flush or close, so the rename
        // waits for both to succeed.
        const bool written = std::fflush(out) == 0 && std::fclose(out) == 0;
        if (!written || std::rename(temporaryPath.c_str(), options.out.c_str()) != 0)
        {
            std::remove(temporaryPath.c_str());
            report("Failed: error writing to ", options.out);
            return 1;
        }
    }
    if (!options.quiet)
        std::fprintf(stderr, "exported %lld record%s\n", count, count == 1 ? "" : "s");
    return 0;
}
} // namespace docserver::exporttool
