/*
 * Turns libmongoc errors into C++ exceptions and holds the helpers that carry BSON across the C
 * boundary. throwError chooses a category from the error's domain, copies a reply that has
 * content, tells the observer about server errors and then throws. The observer is process-wide
 * state guarded by a mutex.
 */
#include "MongoDetail.h"

#include <mutex>
#include <string>

namespace mongocxx
{
namespace
{
    class ServerErrorCategory : public std::error_category
    {
    public:
        const char* name() const noexcept override { return "mongo server"; }
        std::string message (int code) const override { return "server error " + std::to_string (code); }
    };

    class ClientErrorCategory : public std::error_category
    {
    public:
        const char* name() const noexcept override { return "mongo client"; }
        std::string message (int code) const override
        {
            switch (code)
            {
                case MONGOC_ERROR_STREAM_NAME_RESOLUTION: return "client error " + std::to_string (code) + " (name resolution)";
                case MONGOC_ERROR_STREAM_SOCKET: return "client error " + std::to_string (code) + " (socket)";
                case MONGOC_ERROR_STREAM_CONNECT: return "client error " + std::to_string (code) + " (connection failed)";
                case MONGOC_ERROR_SERVER_SELECTION_FAILURE: return "client error " + std::to_string (code) + " (server selection failed)";
                default: return "client error " + std::to_string (code);
            }
        }
    };
} // namespace

const std::error_category& server_error_category()
{
    // Error categories are compared by address, so all codes must refer to this one object; the
    // static is built on first use, also when threads race for it.
    static const ServerErrorCategory category;
    return category;
}

const std::error_category& client_error_category()
{
    static const ClientErrorCategory category;
    return category;
}

// The base is initialised first and copies message, which may then be moved into text.
// std::system_error adds the code's message to its own what(), so text keeps the driver's wording
// alone.
exception::exception (std::error_code code, std::string message, std::optional<bsoncxx::document::value> serverReply)
    : std::system_error (code, message), text (std::move (message)), reply (std::move (serverReply))
{
}

namespace
{
    std::mutex observerLock;
    std::function<void (const exception&)> serverErrorObserver;
} // namespace

void set_server_error_observer (std::function<void (const exception&)> observer)
{
    const std::lock_guard<std::mutex> sl (observerLock);
    serverErrorObserver = std::move (observer);
}

namespace detail
{
    void throwError (const bson_error_t& error, const bson_t* reply)
    {
        // A failed write concern is also the server's answer, so it gets the server category and
        // reaches the observer.
        const bool fromServer = error.domain == MONGOC_ERROR_SERVER || error.domain == MONGOC_ERROR_WRITE_CONCERN;
        const auto& category = fromServer ? server_error_category() : client_error_category();
        std::optional<bsoncxx::document::value> replyCopy;
        // An empty BSON document takes 5 bytes, 4 for the length and 1 for the closing 0, so a
        // longer one has content worth keeping.
        if (reply != nullptr && reply->len > 5)
            replyCopy = toValue (reply);
        exception e (std::error_code (static_cast<int> (error.code), category), error.message, std::move (replyCopy));
        if (fromServer)
        {
            std::function<void (const exception&)> observer;
            {
                // The lock covers just the copy. The observer runs after its release, so it may
                // call set_server_error_observer itself without a deadlock.
                const std::lock_guard<std::mutex> sl (observerLock);
                observer = serverErrorObserver;
            }
            if (observer)
                observer (e);
        }
        throw e;
    }

    bson_t staticBson (bsoncxx::document::view view)
    {
        bson_t doc;
        // Refuses bytes whose stored length differs from the given one or whose closing 0 is
        // missing. The result points into the view's bytes, which must outlive it.
        if (! bson_init_static (&doc, view.data(), view.length()))
            throw bsoncxx::exception ("malformed BSON document");
        return doc;
    }

    bson_t staticBson (bsoncxx::array::view view)
    {
        return staticBson (view.as_document());
    }

    std::int32_t readInt32 (const bson_t* reply, const char* key)
    {
        bson_iter_t it;
        // Accepts int32, int64 and double, so a count sent as 2.0 reads as 2.
        if (bson_iter_init_find (&it, reply, key) && BSON_ITER_HOLDS_NUMBER (&it))
            return static_cast<std::int32_t> (bson_iter_as_int64 (&it));
        return 0;
    }

    bsoncxx::document::value toValue (const bson_t* doc)
    {
        return bsoncxx::document::value (bson_get_data (doc), doc->len);
    }
} // namespace detail
} // namespace mongocxx
