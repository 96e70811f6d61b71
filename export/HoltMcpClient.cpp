/*
 * Sends short blocking HTTP requests to the panel's server and reduces each answer to a bool, a
 * status number or a PostOutcome. Each request goes through send, which builds a new client from
 * the current base address, so a call to setBaseUrl takes effect with the next request. The base
 * address is the only shared state and is guarded by a mutex. Failures are logged here, and the
 * caller gets only the result.
 */
#include "HoltMcpClient.h"

#include "DatabaseFieldNames.h"
#include "MarlLogger.h"
#include "VersionUtilities.h"

#include <httplib.h>

#include <mutex>

namespace
{
// Guards baseOverride, which one thread may replace while another is building a request.
std::mutex baseLock;
juce::String baseOverride;

struct Reply
{
    // False means that no usable HTTP answer arrived; an error status such as 500 still counts as
    // connected.
    bool connected = false;
    int status = 0;
};

Reply send (const juce::String& method, const juce::String& path, const juce::String& body)
{
    httplib::Client client (HOLT::MCPClient::Constants::BaseUrl().toStdString());
    // Integer division gives 3000 / 1000 = 3 whole seconds; a timeoutMs below 1000 would become 0.
    // The limit is set separately for connecting, reading and writing, so one request can take
    // longer than 3 seconds in total.
    const auto seconds = HoltMcpClient::timeoutMs / 1000;
    client.set_connection_timeout (seconds, 0);
    client.set_read_timeout (seconds, 0);
    client.set_write_timeout (seconds, 0);

    // Cuts the value out of the combined header text, leaving "hk/" and the version, so the agent
    // string is composed in one place only.
    const auto userAgent = HOLT::MCPClient::Constants::RequestHeader().fromFirstOccurrenceOf ("User-Agent: ", false, false).toStdString();
    // A method other than "POST" is sent as GET, and the body is then ignored.
    auto result = method == "POST"
                      ? client.Post (path.toRawUTF8(), httplib::Headers { { "User-Agent", userAgent } }, body.toStdString(), "application/json")
                      : client.Get (path.toRawUTF8(), httplib::Headers { { "Content-Type", "application/json" }, { "User-Agent", userAgent } });
    Reply reply;
    if (result)
    {
        reply.connected = true;
        reply.status = result->status;
    }
    return reply;
}
} // namespace

namespace HOLT::MCPClient::Constants
{
juce::String BaseUrl()
{
    const std::lock_guard<std::mutex> guard (baseLock);
    // The text is returned by value while the lock is held, so callers keep a valid copy if the
    // override changes later.
    return baseOverride.isNotEmpty() ? baseOverride : DefaultBaseUrl;
}

juce::String RequestHeader()
{
    return "Content-Type: application/json\r\nUser-Agent: " + UserAgent + "/" + VersionUtilities::getVersionString();
}
} // namespace HOLT::MCPClient::Constants

void HoltMcpClient::setBaseUrl (const juce::String& url)
{
    const std::lock_guard<std::mutex> guard (baseLock);
    baseOverride = url;
}

bool HoltMcpClient::makeMcpServerHealthRequest()
{
    const auto reply = send ("GET", HOLT::MCPClient::Constants::ServerCheckPath, {});
    if (! reply.connected)
    {
        MarlLogger::getInstance().logError ("HoltMcpClient::makeMcpServerHealthRequest:", "Failed to connect to MC Panel API");
        return false;
    }
    if (reply.status != 200)
    {
        MarlLogger::getInstance().logError ("HoltMcpClient::makeMcpServerHealthRequest:", "MC Panel API Error: " + juce::String (reply.status));
        return false;
    }
    return true;
}

int HoltMcpClient::makeMcpPanelHealthRequest()
{
    const auto reply = send ("GET", HOLT::MCPClient::Constants::PanelCheckPath, {});
    const int status = reply.connected ? reply.status : 0;
    if (status != 200)
        MarlLogger::getInstance().logError ("HoltMcpClient::makeMcpPanelHealthRequest:", "MC Panel API Error: " + juce::String (status));
    return status;
}

juce::String HoltMcpClient::createImportFileRequestJson (const juce::String& path, const MarlSound& sound)
{
    // DynamicObject is reference counted: wrapping the raw pointer in a juce::var below takes
    // ownership, so neither object is deleted by hand.
    auto* metadataObject = new juce::DynamicObject();
    metadataObject->setProperty ("category", sound.getProperty (metadata::category).toString());
    metadataObject->setProperty ("subCategory", sound.getProperty (metadata::subcategory).toString());
    metadataObject->setProperty ("description", sound.getProperty (metadata::description).toString());
    metadataObject->setProperty ("publisher", sound.getProperty (metadata::publisher).toString());

    auto* body = new juce::DynamicObject();
    body->setProperty ("path", path);
    body->setProperty ("metadata", juce::var (metadataObject));
    return juce::JSON::toString (juce::var (body), true);
}

HoltMcpClient::PostOutcome HoltMcpClient::makePostRequest (const juce::String& json)
{
    const auto address = HOLT::MCPClient::Constants::BaseUrl() + HOLT::MCPClient::Constants::ImportFilePath;
    MarlLogger::getInstance().logCategory ((MarlLogger::MarlLogCategory) 10, address);
    const auto reply = send ("POST", HOLT::MCPClient::Constants::ImportFilePath, json);
    if (! reply.connected)
    {
        MarlLogger::getInstance().logError ("HoltMcpClient::makePostRequest:", "Failed to connect to MC Panel API");
        return PostOutcome::noConnection;
    }
    if (reply.status == 200)
        return PostOutcome::success;
    // Logged before the status is sorted, so 404, 400 and the remaining codes all leave a trace
    // with their number.
    MarlLogger::getInstance().logError ("HoltMcpClient::makePostRequest:", "MC Panel API Error: " + juce::String (reply.status));
    if (reply.status == 404)
        return PostOutcome::notFound;
    if (reply.status == 400)
        return PostOutcome::badRequest;
    return PostOutcome::otherStatus;
}
