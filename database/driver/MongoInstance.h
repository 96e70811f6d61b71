#pragma once

namespace mongocxx
{
/** Holds the driver library initialised: mongoc_init on construction,
    mongoc_cleanup on destruction. The library can be initialised only once
    per process, so there is one instance: current(), made on first use by
    any driver object and destroyed at process exit. */
class instance
{
public:
    static instance& current();

    ~instance();
    instance (const instance&) = delete;
    instance& operator= (const instance&) = delete;

private:
    instance();
};
} // namespace mongocxx
