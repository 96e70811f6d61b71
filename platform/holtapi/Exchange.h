#pragma once

#include "HoltApiState.h"

#include <httplib.h>

namespace holtapi
{
/** One request in the hands of a handler: the request, the reply being
    built, the stand-in's data and the base address for links. */
struct Exchange
{
    const httplib::Request& request;
    httplib::Response& response;
    State& state;
    juce::String base;

    /** The request body parsed as JSON (void when it is not JSON or nests
        deeper than a JSON reader may follow). */
    juce::var body() const;

    /** Replies 400 with code 2 and returns true when the body nests deeper
        than a JSON reader may follow; the server asks before any handler
        runs. */
    bool refuseDeepBody();

    /** The signed-in account of a key, or nullptr. */
    const Account* account (const juce::String& key) const { return state.accountForKey (key); }

    /** Replies with a JSON value; "{base}" in any text becomes the base. */
    void reply (const juce::var& value, int status = 200);
    void replyText (const std::string& text, const std::string& contentType, int status = 200);

    /** 401 with code 1: no account for the key. */
    void unauthorized();
    /** 403 with code 1: the account may not touch the collection. */
    void refuse();
    /** 400 with code 2: a member is missing. */
    void badRequest (const juce::String& parameter);
    void notFound();
};

/** Sends the reply without any Content-Type header. The HTTP library adds
    "text/plain" to a reply with a body and none; the server takes it out
    again just before the reply is written. */
void omitContentType (httplib::Response& response);
/** Called just before a reply is written: carries out omitContentType. */
void finishReply (httplib::Response& response);

using Handler = void (*) (Exchange&);

struct Route
{
    const char* method;  // "GET" or "POST"
    const char* pattern; // a regular expression over the path
    Handler handler;
};

/** The endpoint table. */
const std::vector<Route>& routes();

juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members);
} // namespace holtapi
