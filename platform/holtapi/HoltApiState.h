#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace holtapi
{
/** One generated account of the stand-in. */
struct Account
{
    juce::String name; // the seed name tests ask for ("active", "credits0", ...)
    juce::String apiKey;
    juce::var identify; // the identify reply's object (user, team, routes, libraries)
    juce::String userId;
    int credits = 0;
    bool unlimitedCredits = false;
    bool restrictedToOwned = false;
};

/** A reply that replaces the next answer of one path. */
struct Override
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    /** "" plain; "no-length" chunked without Content-Length; "stall" sends
        nothing until the server stops; "slow" one byte every 20 ms; "drop"
        closes the connection in the middle of the body; "redirects:N" N
        redirects to the path itself before answering. */
    std::string mode;
    int count = 1; // how many requests it answers
    /** The endpoint runs first (the change is made), then this reply
        replaces its answer; with status 0 the endpoint's own answer is kept
        (to make it late or held, or sent in the given mode: "drop" closes
        the connection after the change was made). */
    bool apply = false;
    int delayMs = 0; // wait this long before answering
    /** Wait before answering until the test releases held replies. */
    bool hold = false;
};

/** One request as the stand-in received it, keys redacted. */
struct LoggedRequest
{
    std::string method, path, query, body, headers;
};

/** The stand-in's data: accounts, the cloud catalogue, collections,
    purchases, the analytics sink, request log and reply overrides.
    Handlers run on the server's threads, so everything is under `mutex`. */
class State
{
public:
    explicit State (bool hostileNames = false);

    mutable std::recursive_mutex mutex;

    std::vector<Account> accounts;
    juce::Array<juce::var> sounds;                          // cloud sound objects
    std::map<juce::String, int> soundIndex;                 // clientId -> index
    std::map<juce::String, juce::var> collections;          // id -> collection object (with "ownerId", "readers", ...)
    std::map<juce::String, juce::Array<juce::var>> history; // collection id -> history entries {soundId, version, action}
    /** Each user's own tree: user id -> (collection id -> parent id, "" top level). */
    std::map<juce::String, std::map<juce::String, juce::String>> parents;
    /** Held replies wait until this moves on (test control "release"). */
    int releaseGeneration = 0;
    /** Replies waiting for that release now (an applied one was made before
        it waits). */
    int heldNow = 0;
    std::map<juce::String, std::vector<juce::String>> purchases; // apiKey -> bought sound ids
    juce::Array<juce::var> analytics;                            // every analytics body received
    std::deque<LoggedRequest> requests;
    std::map<std::string, Override> overrides; // path -> next reply
    juce::String versionText { "2026.12.0\n" };
    juce::StringArray libraryIds;
    bool hostileNames = false;
    /** The user-collections reply as the service sends it: the section
        records "syc" (System Collections, empty here) and "myc" (My
        Collections, holding the account's top-level collections) with
        "isHeading". Off, the account's collections themselves come at the
        top (the flat reply the in-process test server keeps for the tests
        written against it). */
    bool sections = true;

    /** The id of a section record of the sectioned reply. */
    static bool isSectionId (const juce::String& id) { return id == "syc" || id == "myc"; }
    /** The section record "syc" or "myc" as the account sees it. */
    juce::var sectionFor (const Account& account, const juce::String& id) const;

    const Account* accountForKey (const juce::String& key) const;
    const Account* accountNamed (const juce::String& name) const;

    /** The sounds whose text matches every word of query (all sounds for an
        empty query), optionally only those of the given collection ids. */
    juce::Array<juce::var> search (const juce::String& query, const juce::StringArray& collectionIds) const;

    /** Redacts api keys from a text (paths, bodies, queries, headers): the
        value of a JSON member "apiKey" or "ApiKey", of a query parameter of
        that name, and any "hk_" followed by 8 or more hexadecimal digits.
        One pass without backtracking, for texts of any length. */
    static std::string redact (const std::string& text);

    /** Whether the account may read or write a collection. */
    bool canRead (const Account& account, const juce::var& collection) const;
    bool canWrite (const Account& account, const juce::var& collection) const;
    /** The account's level on a collection: 4 owner, 3 admin, 2 writer,
        1 reader, 0 none; team lists and the team's access count for members
        of the owner's team. */
    int accessOf (const Account& account, const juce::var& collection) const;
    /** The collection as the account sees it: a copy with its "access",
        "source" "col" and the account's parent. */
    juce::var viewFor (const Account& account, const juce::var& collection) const;
    /** The account's team id ("" without a team). */
    static juce::String teamOf (const Account& account);

    void logRequest (LoggedRequest request);
    std::optional<Override> takeOverride (const std::string& path);

    /** Base address for links in replies; set by the server from the Host header. */
    static juce::String baseFor (const std::string& hostHeader);

private:
    void seedAccounts();
    void seedCatalogue();
    void seedCollections();
};

/** Deterministic key for a seed account name (looks like a secret, is
    stable between runs so tests and tools can use it). */
juce::String apiKeyFor (const juce::String& accountName);
} // namespace holtapi
