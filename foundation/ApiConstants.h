#pragma once

#include "ComputedText.h"

#include <juce_core/juce_core.h>

/** The web API: base addresses (deployment settings, overridable through the
    internal host options), user agent, request header, endpoint paths and
    the keys of the reply envelope. */
namespace HOLT::APIClient
{
namespace Constants
{
inline const juce::String defaultApiUrl { "https://api.holtmark.com" };
inline const juce::String defaultCheckoutUrl { "https://store.holtmark.com/checkout" };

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

/** Base addresses offered by the internal preferences; the default first. */
inline const juce::StringArray internalURLs { Constants::defaultApiUrl,
                                              "https://api-staging.holtmark.com",
                                              "https://api-qa.holtmark.com",
                                              "https://api-dev.holtmark.com",
                                              "https://localhost:4431" };

/** Checkout page addresses offered by the internal preferences; the default first. */
inline const juce::StringArray internalCheckoutURLs { Constants::defaultCheckoutUrl,
                                                      "https://store-dev.holtmark.com/checkout" };

// The same names are reachable through Constants.
namespace Constants
{
using HOLT::APIClient::internalURLs;
using HOLT::APIClient::internalCheckoutURLs;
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
