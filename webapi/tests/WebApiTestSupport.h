#pragma once

#include "HoltApiTestServer.h"
#include "MarlAuth.h"
#include "MarlLogger.h"
#include "Options.h"

#include <gtest/gtest.h>

/** Pumps the message loop until done() or the time-out; false on time-out. */
template <typename Done>
bool pumpUntil (Done done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Signs MarlAuth in as a seed account of the stand-in without any request. */
inline void signInAs (const juce::String& accountName)
{
    auto& server = holtapi::TestServer::get();
    // The stand-in's lock is let go before the account's is taken: the two
    // are never held together (the account code takes its own lock while
    // requests reach the stand-in).
    juce::String text, apiKey;
    {
        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        const auto* account = server.state().accountNamed (accountName);
        text = juce::JSON::toString (account->identify).replace ("{base}", server.baseUrl());
        apiKey = account->apiKey;
    }
    Auth::IdentifyInfo info (juce::JSON::parse (text));
    auto* auth = MarlAuth::getInstance();
    const std::lock_guard<std::recursive_mutex> sl (auth->mutex);
    auth->identifyInfo = info;
    auth->user = info.user;
    auth->team = info.team;
    auth->routes = info.routes;
    auth->libraries = info.libraries;
    auth->apiKey = apiKey;
    auth->status = Auth::SignedIn;
}

inline void signOutQuietly()
{
    auto* auth = MarlAuth::getInstance();
    const std::lock_guard<std::recursive_mutex> sl (auth->mutex);
    auth->apiKey.clear();
    auth->user = Auth::User();
    auth->team = Auth::Team();
    auth->libraries.clear();
    auth->status = Auth::SignedOut;
}

/** Every log category on, at the verbose level, for key-hygiene checks. */
inline void logEverything()
{
    MarlLogger::getInstance().setCurrentLevel (MarlLogger::Verbose);
    for (int c = 0; c <= 9; ++c)
        Options::getInstance()->setCategoryEnabled ((MarlLogger::MarlLogCategory) c, true);
}

/** Ends the account object, and with it its request pool, before the process
    exits: a request still running in the exit handlers would use the options
    and the log after they are gone. */
struct AccountTeardown : ::testing::Environment
{
    void TearDown() override { MarlAuth::deleteInstance(); }
};
inline auto* const accountTeardown = ::testing::AddGlobalTestEnvironment (new AccountTeardown());

struct WebApiFixture : ::testing::Test
{
    juce::MessageManager* messages = juce::MessageManager::getInstance();
    holtapi::TestServer& server = holtapi::TestServer::get(); // before anything reads the base address
};
