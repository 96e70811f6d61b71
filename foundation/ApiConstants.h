#pragma once

#include "ComputedText.h"

#include <juce_core/juce_core.h>

/** The web API: base addresses, user agent, request header, endpoint paths
    and the keys of the reply envelope. */
namespace HOLT::APIClient
{
namespace Constants
{
    /** The base address of every request: the build's HARKWELL_DEFAULT_API_URL
    (the local development stand-in unless the build says otherwise), or the
    environment's HARKWELL_API_URL when set (tests). Read once, on first use. */
    extern const ComputedText defaultApiUrl;

    /** The store's checkout page: defaultApiUrl + "/harkwell/sound-checkout". */
    extern const ComputedText defaultCheckoutUrl;

    /** The download page that "Update" opens: defaultApiUrl + "/harkwell/download". */
    extern const ComputedText downloadPageUrl;

    /** The published version text: defaultApiUrl + "/software-updates/Harkwell/version.txt". */
    extern const ComputedText versionFileUrl;

    inline const juce::String CheckoutPath { "/harkwell/sound-checkout" };

    inline const juce::String UserAgent { "hk" };

    /** "Content-Type: application/json\r\nUser-Agent: hk/" + the version. */
    extern const ComputedText requestHeader;

    inline const juce::String SoundInfoPath { "/v1/harkwell/sound" };
    inline const juce::String LibrariesInfoPath { "/v2/harkwell/libraries" };
    inline const juce::String CollectionsPath { "/v1/harkwell/collection" };
    inline const juce::String UserCollectionsPath { "/v3/collection/user" };
    inline const juce::String ManageCollectionPath { "/v1/collection/manage" };
    inline const juce::String DeleteCollectionPath { "/v1/collection/delete" };
    inline const juce::String UnsubscribeFromCollectionPath { "/v1/collection/unsubscribe" };
    inline const juce::String CollectionHistoryPath { "/v1/collection/history" };
    inline const juce::String ModifyCollectionMembersPath { "/v1/collection/members" };
    inline const juce::String ShareCollectionPath { "/v1/collection/share" };
    inline const juce::String CollectionTreePath { "/v1/collection/tree" };
    inline const juce::String ModifyCollectionOwner { "/v1/collection/highlander" };
    inline const juce::String AuthUrlPath { "/v2/authorize/authenticate-url" };
    inline const juce::String IdentifyPath { "/v2/authorize/identify" };

    // Keys of the reply envelope.
    inline const juce::String StatusProperty { "status" };
    inline const juce::String MessageProperty { "message" };
    inline const juce::String CodeProperty { "code" };
    inline const juce::String TypeProperty { "type" };
    inline const juce::String ParameterProperty { "parameter" };
} // namespace Constants

/** Base addresses offered by the internal preferences: production first,
    then staging, beta, preview and the development server on this machine.
    They only feed that page's choices; requests go to defaultApiUrl. */
inline const juce::StringArray internalURLs { "https://api.holtmark.com",
                                              "https://api-staging.holtmark.com",
                                              "https://api-beta.holtmark.com",
                                              "https://api-preview.holtmark.com",
                                              "https://localhost:44316" };

/** Checkout page addresses offered by the internal preferences; production first. */
inline const juce::StringArray internalCheckoutURLs { "https://www.holtmark.com/harkwell/sound-checkout",
                                                      "https://dev.holtmark.com/harkwell/sound-checkout" };

// The same names are reachable through Constants.
namespace Constants
{
    using HOLT::APIClient::internalCheckoutURLs;
    using HOLT::APIClient::internalURLs;
} // namespace Constants
} // namespace HOLT::APIClient

/** The HTTP client of the Media Composer panel on the same machine. */
namespace HOLT::MCPClient::Constants
{
inline const juce::String BaseUrl { "http://127.0.0.1:52847" };
inline const juce::String UserAgent { "hk" };

/** "Content-Type: application/json\r\nUser-Agent: hk/" + the version. */
extern const ComputedText RequestHeader;

inline const juce::String ImportFilePath { "/import-file" };
inline const juce::String ServerCheckPath { "/health" };
inline const juce::String PanelCheckPath { "/panel-check" };
} // namespace HOLT::MCPClient::Constants

namespace Auth::Constants
{
/** The full path of "holt-auth.json" in the application-data folder.
    Computed on first use. */
extern const ComputedText AuthFilePath;
} // namespace Auth::Constants

namespace HOLTAnalytics::Constants
{
inline const juce::String AnalyticsPath { "/v2/analytics" };
} // namespace HOLTAnalytics::Constants
