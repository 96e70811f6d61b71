/*
 * Serves sound records and library entries, sells sounds for credits, and stores analytics events.
 * Sounds are found through soundIndex, which gives their position in the shared sounds list. A
 * purchase touches three places that must agree: the account's credits, the copy of that number in
 * its identify record, and the purchase list kept under its API key. The handlers hold the state
 * lock while they use this data, so a balance check and its charge happen as one step.
 */
#include "Handlers.h"

namespace holtapi::handlers
{
namespace
{
    // Reads the account's identify record: the library must be listed there as a subscription, and
    // the user's subscription must end later than now. An empty expiration counts as not active.
    bool ownsBySubscription (const Account& account, const juce::String& libraryId)
    {
        auto* libraries = account.identify["libraries"].getArray();
        if (libraries == nullptr)
            return false;
        const auto expiration = account.identify["user"]["subscription"]["expiration"].toString();
        const bool active = expiration.isNotEmpty()
                            && juce::Time::fromISO8601 (expiration) > juce::Time::getCurrentTime();
        for (const auto& library : *libraries)
            if (library["id"].toString() == libraryId && (bool) library["isSubscription"] && active)
                return true;
        return false;
    }
} // namespace

// The full record of one cloud sound with its download details; with
// "Transfer" and "ForceUseCredit" it buys the sound with credits.
void soundInfo (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    // requireAccount hands out a const pointer, but a purchase below changes the credits and the
    // identify record.
    auto* account = const_cast<Account*> (requireAccount (x, body));
    if (account == nullptr)
        return;
    const auto id = body["Id"].toString();
    auto found = x.state.soundIndex.find (id);
    if (found == x.state.soundIndex.end())
        return x.reply (makeObject ({ { "code", 9 }, { "type", "NotFound" }, { "message", "No such sound" }, { "parameter", "Id" } }), 404);

    const auto sound = x.state.sounds[found->second];
    const int cost = (int) sound["cost"];
    // The first request of an account creates its empty list here; the reference lets the purchase
    // below append to the stored one.
    auto& bought = x.state.purchases[account->apiKey];
    const bool owned = std::find (bought.begin(), bought.end(), id) != bought.end()
                       || ownsBySubscription (*account, sound["libraryId"].toString());

    juce::String status = "success";
    if ((bool) body["Transfer"] && (bool) body["ForceUseCredit"])
    {
        // Ownership is tested before credits, so buying a sound twice charges once, and a free
        // sound is not added to the purchases.
        if (owned || cost == 0)
            status = "no_schmeckle_required";
        else if (account->unlimitedCredits)
        {
            status = "schmeckle_applied";
            bought.push_back (id);
        }
        else if (account->credits < cost)
            status = "no_schmeckle_available";
        else
        {
            // With 5 credits and a cost of 2, both the account and its identify record go to 3; a
            // later identify reply would show the old balance if the second write were left out.
            account->credits -= cost;
            account->identify["user"].getDynamicObject()->setProperty ("creditsRemaining", account->credits);
            bought.push_back (id);
            status = "schmeckle_applied";
        }
    }

    // The entitlement is looked up again because the purchase may have just been added. A sound
    // owned by subscription alone gives false here.
    auto reply = makeObject ({ { "status", status },
                               { "sound", sound },
                               { "creditCost", cost },
                               { "isSingleSoundEntitlement", std::find (bought.begin(), bought.end(), id) != bought.end() },
                               { "additionalRequestHeaders", makeObject ({ { "X-Holt-Download-Token", "dl-" + id }, { "X-Holt-Request-Id", 42 } }) } });
    if (! account->unlimitedCredits)
        reply.getDynamicObject()->setProperty ("creditsRemaining", account->credits);
    x.reply (reply);
}

// Fresh records of several cloud sounds ("soundId" without its library prefix).
void multiSoundInfo (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    if (requireAccount (x, body) == nullptr)
        return;
    juce::Array<juce::var> sounds;
    if (auto* wanted = body["sounds"].getArray())
        for (const auto& w : *wanted)
        {
            const auto soundId = w["soundId"].toString();
            // The id joined to its library is tried first, then the bare id: library "a" with
            // sound "7" looks for "a_7", then "7". The first hit ends the search, so an entry adds
            // at most one record, and an unknown sound is left out of the reply.
            for (const auto& candidate : { w["libraryId"].toString() + "_" + soundId, soundId })
                if (auto f = x.state.soundIndex.find (candidate); f != x.state.soundIndex.end())
                {
                    sounds.add (x.state.sounds[f->second]);
                    break;
                }
        }
    x.reply (makeObject ({ { "sounds", sounds } }));
}

// The cloud libraries as collection records (one without id, which clients skip).
void libraries (Exchange& x)
{
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    juce::Array<juce::var> list;
    for (const auto& id : x.state.libraryIds)
        list.add (makeObject ({ { "id", id }, { "collectionId", id }, { "name", "Library " + id }, { "imageUrl", "{base}/artwork/libraries/" + id + ".jpg" } }));
    list.add (makeObject ({ { "name", "Library without id" } }));
    x.reply (list);
}

// Needs no account. The event passes through text so that redact can hide keys before it is
// stored, and parsing that text gives a copy independent of the request body.
void analytics (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto copy = juce::JSON::parse (juce::String (State::redact (juce::JSON::toString (body, true).toStdString())));
    x.state.analytics.add (copy);
    x.reply (makeObject ({ { "status", "success" } }));
}
} // namespace holtapi::handlers
