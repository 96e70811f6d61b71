#pragma once

#include <memory>
#include <string>

struct _mongoc_uri_t;

namespace mongocxx
{
/** A parsed connection string. Throws mongocxx::exception when invalid. */
class uri
{
public:
    explicit uri (const std::string& connectionString);
    ~uri();
    uri (uri&&) noexcept;
    uri& operator= (uri&&) noexcept;

    std::string to_string() const;
    const _mongoc_uri_t* handle() const noexcept { return raw; }

private:
    _mongoc_uri_t* raw = nullptr;
};
} // namespace mongocxx
