#include "MongoInstance.h"

#include "MongoDetail.h"

namespace mongocxx
{
instance::instance()
{
    mongoc_init();
    // The driver's own log lines (connection chatter, deprecation notices) stay
    // out of the application's streams; failures reach callers as exceptions.
    mongoc_log_set_handler (nullptr, nullptr);
}

instance::~instance()
{
    mongoc_cleanup();
}

instance& instance::current()
{
    static instance theInstance;
    return theInstance;
}

namespace detail
{
    void ensureInstance()
    {
        (void) instance::current();
    }
} // namespace detail
} // namespace mongocxx
