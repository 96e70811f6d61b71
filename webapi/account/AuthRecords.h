#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The records the identify reply is read into: the user, the team, the
    account's web links and libraries. Plain values; reading never fails (a
    missing key keeps the default). Each keeps the JSON it was read from. */
namespace Auth
{
/** The sign-in state. */
enum Status
{
    SignedOut = 1,
    AwaitingSignIn = 2,
    SignedIn = 3
};

template <typename T>
std::vector<T> parseArray (juce::var value)
{
    std::vector<T> result;
    if (auto* items = value.getArray())
        for (const auto& item : *items)
            result.emplace_back (item);
    return result;
}

struct User
{
    struct Subscription
    {
        Subscription() = default;
        explicit Subscription (juce::var value);

        /** Seconds since 1970 of "YYYY-MM-DDTHH:MM:SS", with "Z" or a
            "+hh:mm"/"-hh:mm" offset honoured; a text without zone is local
            time. 0 for anything else. */
        static juce::int64 parseIso8601Timestamp (juce::var value);

        juce::String id, sku, name, expiration, firstDate, billingInterval, artworkUrl, iconUrl;
        juce::int64 expirationTime = 0;
        juce::int64 firstDateTime = 0;
        juce::var json;
    };

    User() = default;
    explicit User (juce::var value);

    void clearToDefaults();

    juce::String userName, humanName, email, displayName, id;
    Subscription subscription;
    bool agreedToHarkwellAnalytics = true;
    int creditsRemaining = 0;
    juce::var json;
};

struct Team
{
    Team() = default;
    explicit Team (juce::var value);

    void clearToDefaults();

    juce::String id, name;
    bool isFreesound = true;
    bool isHOLTCloud = true;
    bool isRestrictedToOwnedLibraries = false;
    bool unlimitedCredits = false;
    bool isSharingEnabled = false;
    bool isCloudCollectionCreationEnabled = false;
    juce::NamedValueSet members, admins;
    juce::var json;
};

struct Routes
{
    Routes() = default;
    explicit Routes (juce::var value);

    juce::String accountDashboardUrl, subscriptionsUrl, creditsUrl, myAccountUrl, myTeamUrl, manageSubscriptionsUrl;
    juce::var json;
};

struct Library
{
    Library() = default;
    explicit Library (juce::var value);

    juce::String id, name, description;
    bool isSubscription = false;
    juce::String iconUrl, artworkUrl;
    std::vector<Library> childLibraries;
    juce::var json;
};

struct IdentifyInfo
{
    IdentifyInfo() = default;
    explicit IdentifyInfo (juce::var reply);

    User user;
    Team team;
    std::vector<Library> libraries;
    Routes routes;
    juce::var json;
};
} // namespace Auth
