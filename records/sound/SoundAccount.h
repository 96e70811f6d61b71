#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** What the sound record needs to know about the signed-in account to
    answer ownership and purchasability: the subscription's expiration
    (seconds since the epoch, 0 without a subscription), the id of the
    library the subscription opens, and the account's libraries in reply
    order.

    The account object of the web-API client installs a provider with
    setProvider when it starts; until then (and in tests that install none)
    the account has no subscription and no libraries. Callable from any
    thread; the provider must be too. */
class SoundAccount
{
public:
    struct Library
    {
        juce::String id;
        bool isSubscription = false;
    };

    struct State
    {
        juce::int64 subscriptionExpiration = 0;
        juce::String subscriptionSku;
        std::vector<Library> libraries;
    };

    using Provider = std::function<State()>;

    /** Replaces the provider; an empty function removes it. */
    static void setProvider (Provider provider);

    /** The account as the provider reports it now. */
    static State current();

    /** The clock the subscription window is judged by (seconds since the
        epoch); tests may replace it, an empty function restores the system
        clock. */
    static void setClock (std::function<juce::int64()> clock);
    static juce::int64 now();

private:
    SoundAccount() = delete;
};
