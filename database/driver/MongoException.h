#pragma once

#include "BsonValue.h"

#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace mongocxx
{
/** The error categories of driver errors: errors the server reported (its
    own error codes, such as 11000 or 96) and errors of the client library
    (connection, server selection, protocol). */
const std::error_category& server_error_category();
const std::error_category& client_error_category();

/** Every failure of the driver layer. code().value() is the driver's or the
    server's error number, code().message() a short text naming the number and
    its origin, what() the driver's own message. */
class exception : public std::system_error
{
public:
    exception (std::error_code code, std::string message, std::optional<bsoncxx::document::value> serverReply = {});

    const char* what() const noexcept override { return text.c_str(); }

    /** The server's reply document when the server reported the error. */
    const std::optional<bsoncxx::document::value>& raw_server_error() const noexcept { return reply; }

private:
    std::string text;
    std::optional<bsoncxx::document::value> reply;
};

/** Told of every error a server answered, just before the driver throws it,
    on the thread that met it (the catalogue's failure handling hears of a
    refused write even where a caller only logs it). One observer for the
    process; an empty function removes it. */
void set_server_error_observer (std::function<void (const exception&)> observer);
} // namespace mongocxx
