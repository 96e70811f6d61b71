/*
 * Supplies the computed addresses, request headers and login file path as lambdas, so none of them
 * needs the environment, version or folders during static initialisation. The page addresses build
 * on defaultApiUrl, so one override moves them all.
 */
#include "ApiConstants.h"

#include "ResourceUtilities.h"
#include "VersionUtilities.h"

namespace
{
// CRLF separates the two headers and none follows the last.
juce::String makeRequestHeader (const juce::String& userAgent)
{
    return "Content-Type: application/json\r\nUser-Agent: " + userAgent + "/" + VersionUtilities::getVersionString();
}
} // namespace

#ifndef HARKWELL_DEFAULT_API_URL
#define HARKWELL_DEFAULT_API_URL "https://localhost:44316"
#endif

const ComputedText HOLT::APIClient::Constants::defaultApiUrl {
    [] {
        // After the trim, a value of blanks alone counts as unset.
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("HARKWELL_API_URL", {}).trim();
        // Trailing slashes go because the appended paths begin with one; otherwise the joined
        // address would hold "//".
        return (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (HARKWELL_DEFAULT_API_URL)).trimCharactersAtEnd ("/");
    }
};

const ComputedText HOLT::APIClient::Constants::defaultCheckoutUrl {
    [] { return HOLT::APIClient::Constants::defaultApiUrl.get() + HOLT::APIClient::Constants::CheckoutPath; }
};

const ComputedText HOLT::APIClient::Constants::downloadPageUrl {
    [] { return HOLT::APIClient::Constants::defaultApiUrl.get() + "/harkwell/download"; }
};

const ComputedText HOLT::APIClient::Constants::versionFileUrl {
    [] { return HOLT::APIClient::Constants::defaultApiUrl.get() + "/software-updates/Harkwell/version.txt"; }
};

const ComputedText HOLT::APIClient::Constants::requestHeader {
    [] { return makeRequestHeader (HOLT::APIClient::Constants::UserAgent); }
};

// Shares the builder with the web API's header but takes its own UserAgent, so the two can change
// separately.
const ComputedText HOLT::MCPClient::Constants::RequestHeader {
    [] { return makeRequestHeader (HOLT::MCPClient::Constants::UserAgent); }
};

const ComputedText Auth::Constants::AuthFilePath {
    [] {
        // The application-data folder ends in "Harkwell", so its parent's
        // "Harkwell" is that folder itself; taking it directly keeps the file
        // there when the folder is overridden for tests.
        return ResourceUtilities::getApplicationSupportDirectory().getFullPathName() + "/" + "holt-auth.json";
    }
};
