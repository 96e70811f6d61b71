#pragma once

#include "sound/MarlSound.h"

#include <juce_core/juce_core.h>

namespace HOLT::MCPClient::Constants
{
/** The panel's server: plain HTTP on the loopback host, port 52847. Tests
    point it at a server of their own through HoltMcpClient::setBaseUrl. */
juce::String BaseUrl();
inline const juce::String UserAgent { "hk" };
/** "Content-Type: application/json\r\nUser-Agent: hk/" + the version. */
juce::String RequestHeader();
inline const juce::String ServerCheckPath { "/health" };
inline const juce::String PanelCheckPath { "/panel-check" };
inline const juce::String ImportFilePath { "/import-file" };
inline const juce::String DefaultBaseUrl { "http://localhost:52847" };
} // namespace HOLT::MCPClient::Constants

/** The client of the Media Composer panel's local HTTP interface: two
    checks before an export and one import request after it. Synchronous;
    every request gives up after timeoutMs, so a panel that never answers
    stalls the caller for seconds, not for ever. No state. */
class HoltMcpClient
{
public:
    enum class PostOutcome
    {
        success,
        noConnection,
        notFound,
        badRequest,
        otherStatus
    };

    /** True when "/health" answers 200. */
    static bool makeMcpServerHealthRequest();
    /** The status of "/panel-check"; 0 without a connection. */
    static int makeMcpPanelHealthRequest();
    /** {"path": ..., "metadata": {"category", "subCategory", "description", "publisher"}} on one line. */
    static juce::String createImportFileRequestJson (const juce::String& path, const MarlSound& sound);
    /** POSTs the body to "/import-file". */
    static PostOutcome makePostRequest (const juce::String& json);

    /** Replaces the base address (tests); an empty text restores the default. */
    static void setBaseUrl (const juce::String& url);

    static constexpr int timeoutMs = 3000;
};
