/*
 * Turns request bodies into JSON values and writes the answers into an httplib response. The JSON
 * replies, errors included, go through reply(), which fills in the base address, and then
 * replyText(), which sets status and content. finishReply() has to run last, once the content is
 * set.
 */
#include "Exchange.h"

#include "BoundedJson.h"

namespace holtapi
{
namespace
{
    juce::String bodyText (const httplib::Request& request)
    {
        return juce::String::fromUTF8 (request.body.data(), (int) request.body.size());
    }
} // namespace

juce::var Exchange::body() const
{
    return BoundedJson::parse (bodyText (request));
}

// True means that a 400 has been written and the caller must not handle the request further.
bool Exchange::refuseDeepBody()
{
    const auto depth = BoundedJson::checkDepth (bodyText (request));
    if (depth.wasOk())
        return false;
    reply (makeObject ({ { "code", 2 }, { "type", "BadRequest" }, { "message", depth.getErrorMessage() } }), 400);
    return true;
}

void Exchange::reply (const juce::var& value, int status)
{
    // One pass over the text: a page of sounds holds thousands of "{base}"
    // marks, and replacing them one at a time copies the whole reply for each.
    const auto text = juce::JSON::toString (value, true).toStdString();
    const std::string mark = "{base}";
    const auto address = base.toStdString();
    std::string out;
    out.reserve (text.size());
    size_t from = 0;
    // With address X, a{base}b{base} becomes aXbX. The search runs over `text`, not `out`, so a
    // mark inside the address is not replaced again.
    for (auto at = text.find (mark); at != std::string::npos; at = text.find (mark, from))
    {
        out.append (text, from, at - from).append (address);
        from = at + mark.size();
    }
    out.append (text, from, std::string::npos);
    replyText (out, "application/json", status);
}

void Exchange::replyText (const std::string& text, const std::string& contentType, int status)
{
    response.status = status;
    response.set_content (text, contentType);
}

void Exchange::unauthorized()
{
    reply (makeObject ({ { "code", 1 }, { "type", "Unauthorized" }, { "message", "Unknown API key" } }), 401);
}

void Exchange::refuse()
{
    reply (makeObject ({ { "code", 1 }, { "type", "Forbidden" }, { "message", "Access denied" } }), 403);
}

void Exchange::badRequest (const juce::String& parameter)
{
    reply (makeObject ({ { "code", 2 }, { "type", "BadRequest" }, { "message", "Missing member" }, { "parameter", parameter } }), 400);
}

void Exchange::notFound()
{
    replyText ("<html><body><h1>404 Not Found</h1></body></html>", "text/html", 404);
}

juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // The var returned takes a counted reference, so the object needs no delete. A repeated key
    // keeps its last value.
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : members)
        o->setProperty (k, v);
    return juce::var (o);
}
namespace
{
    const char* const omitContentTypeMark = "X-Holt-Omit-Content-Type";
} // namespace

void omitContentType (httplib::Response& response)
{
    response.set_header (omitContentTypeMark, "1");
}

// set_content() adds a Content-Type, so it can be removed only afterwards; the mark is erased too
// and does not reach the client.
void finishReply (httplib::Response& response)
{
    if (! response.has_header (omitContentTypeMark))
        return;
    response.headers.erase (omitContentTypeMark);
    response.headers.erase ("Content-Type");
}
} // namespace holtapi
