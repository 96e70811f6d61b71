#include "ApiConstants.h"

#include "ResourceUtilities.h"
#include "VersionUtilities.h"

namespace
{
juce::String makeRequestHeader (const juce::String& userAgent)
{
    return "Content-Type: application/json\r\nUser-Agent: " + userAgent + "/" + VersionUtilities::getVersionString();
}
} // namespace

const ComputedText HOLT::APIClient::Constants::requestHeader {
    [] { return makeRequestHeader (HOLT::APIClient::Constants::UserAgent); }
};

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
