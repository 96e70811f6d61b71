#include "HoltApiState.h"

namespace holtapi
{
// The key depends on the account name alone, so it is the same in every run. It is "hk_" followed
// by two 64-bit hashes in hexadecimal, without leading zeros, so its length can vary. redact()
// recognises keys by this prefix and these digits; a change of format has to be made there too.
juce::String apiKeyFor (const juce::String& accountName)
{
    return "hk_" + juce::String::toHexString (juce::String ("holtapi-seed:" + accountName).hashCode64())
           + juce::String::toHexString (juce::String (accountName + ":holtapi").hashCode64());
}

namespace
{
    juce::String isoDaysFromNow (int days)
    {
        const auto t = juce::Time::getCurrentTime() + juce::RelativeTime::days (days);
        return t.formatted ("%Y-%m-%dT%H:%M:%S") + "Z";
    }

    // The var takes shared ownership of the new object. Copying such a var copies the reference
    // and not the members, which is why code that needs a separate record calls clone().
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [k, v] : members)
            o->setProperty (k, v);
        return juce::var (o);
    }

    juce::var array (std::initializer_list<juce::var> items)
    {
        juce::Array<juce::var> a;
        for (const auto& i : items)
            a.add (i);
        return a;
    }

    // The position in this array is the library number less one: "Ambience" is lib01. The seeding
    // code writes the lengths of these arrays as plain numbers (5, 8, 20, 10 and 4), so an array
    // and its number must change together or an index may run past the end.
    const char* const libraryNames[] = { "Ambience", "Foley", "Vehicles", "Weapons", "Nature" };
    const char* const categories[] = { "AMBIENCE", "FOLEY", "VEHICLES", "WEAPONS", "NATURE", "DOORS", "WATER", "CROWDS" };
    const char* const nouns[] = { "door", "engine", "rain", "footsteps", "gunshot", "wind", "crowd", "glass", "metal", "wood",
                                  "river", "birds", "car", "train", "thunder", "cloth", "paper", "keys", "dog", "bell" };
    const char* const adjectives[] = { "heavy", "light", "distant", "close", "slow", "fast", "wet", "dry", "old", "large" };
    const char* const previewExtensions[] = { "mp3", "ogg", "wav", "flac" };
} // namespace

// Collections come after accounts because they store user ids read from them.
State::State (bool hostile) : hostileNames (hostile)
{
    seedAccounts();
    seedCatalogue();
    seedCollections();
}

void State::seedAccounts()
{
    struct Seed
    {
        const char* name;
        const char* displayName;
        // A negative number puts the expiration in the past: -1 is a subscription that ended
        // yesterday.
        int subscriptionDays; // 0: none
        int credits;
        const char* team; // "" none, "restricted", "open"
        bool consent;
    };
    // User ids follow the order of the rows: "active" is user-1 and "other" is user-9. A row put
    // in the middle shifts the ids of all rows after it, so new ones are best added at the end.
    const Seed seeds[] = {
        { "active", "Ada Active", 30, 12, "", true },
        { "expired-recent", "Rex Recent", -1, 12, "", true },
        { "expired-long", "Lou Long", -30, 0, "", true },
        { "credits0", "Zed Zero", 0, 0, "", true },
        { "team-restricted", "Tess Team", 0, -1, "restricted", true },
        { "team-open", "Otto Open", 0, -1, "open", true },
        { "no-consent", "Nina Noconsent", 30, 12, "", false },
        { "odd-name", " \xc3\x89mile\t de  la  Fontaine ", 30, 12, "", true },
        { "other", "Olga Other", 30, 3, "", true },
    };

    int n = 0;
    for (const auto& s : seeds)
    {
        Account a;
        a.name = s.name;
        a.apiKey = apiKeyFor (a.name);
        a.userId = "user-" + juce::String (++n);
        a.credits = s.credits;
        // Belonging to a team is what makes credits unlimited; the -1 in the table is only the
        // number reported for such an account.
        a.unlimitedCredits = juce::String (s.team).isNotEmpty();
        a.restrictedToOwned = juce::String (s.team) == "restricted";

        // Stays void for an account without a subscription. The member is still present in the
        // user record then, and JSON writes it as null.
        juce::var subscription;
        if (s.subscriptionDays != 0)
            subscription = object ({ { "id", "sub-" + a.name },
                                     { "sku", "HK-SUB-PRO" },
                                     { "name", "Harkwell Pro" },
                                     { "expiration", isoDaysFromNow (s.subscriptionDays) },
                                     { "firstDate", isoDaysFromNow (-365) },
                                     { "billingInterval", "year" },
                                     { "artworkUrl", "{base}/artwork/subscription/pro.png" },
                                     { "iconUrl", "{base}/artwork/subscription/pro-icon.png" } });

        // humanName loses its outer blanks only, while displayName is kept exactly. For "odd-name"
        // the tab and the double blank inside the name therefore stay in both.
        auto user = object ({ { "userName", a.name },
                              { "humanName", juce::String (s.displayName).trim() },
                              { "email", a.name + "@example.test" },
                              { "displayName", s.displayName },
                              { "id", a.userId },
                              { "creditsRemaining", s.credits },
                              { "subscription", subscription } });
        // The member is present only when consent is missing. For the other accounts it is left
        // out, not set to true.
        if (! s.consent)
            user.getDynamicObject()->setProperty ("agreedToHarkwellAnalytics", false);

        // The member name is a user id made at run time, so the object is filled by hand instead
        // of through object().
        auto* memberSet = new juce::DynamicObject();
        memberSet->setProperty (a.userId, a.name);
        const juce::var members (memberSet);

        juce::var team;
        // The admins are a clone, so a change to one set does not show in the other. An account
        // without a team gets a record with no id, and teamOf() turns that into an empty text.
        if (a.unlimitedCredits)
            team = object ({ { "id", juce::String ("team-") + s.team },
                             { "name", juce::String (s.team) == "restricted" ? "Restricted Team" : "Open Team" },
                             { "isFreesound", false },
                             { "isHOLTCloud", true },
                             { "isRestrictedToOwnedLibraries", a.restrictedToOwned },
                             { "unlimitedCredits", true },
                             { "isSharingEnabled", true },
                             { "isCloudCollectionCreationEnabled", true },
                             { "members", members },
                             { "admins", members.clone() } });
        else
            team = object ({ { "isFreesound", true } });

        auto routes = object ({ { "Account_Dashboard", "{base}/account/dashboard" },
                                { "Harkwell_Subscriptions", "{base}/account/subscriptions" },
                                { "Harkwell_Credits", "{base}/account/credits" },
                                { "My_Account", "{base}/account" },
                                { "My_Team", "{base}/account/team" },
                                { "Manage_Subscriptions", "{base}/account/subscriptions/manage" } });

        juce::Array<juce::var> libraries;
        for (int i = 0; i < 5; ++i)
        {
            const juce::String id = "lib" + juce::String (i + 1).paddedLeft ('0', 2);
            // A restricted account gets lib01 to lib03 and any other account all five. The first
            // library counts as part of the subscription whenever there is a subscription record,
            // even an expired one.
            const bool owned = i < 3 || ! a.restrictedToOwned;
            if (! owned)
                continue;
            libraries.add (object ({ { "id", id },
                                     { "name", libraryNames[i] },
                                     { "description", juce::String (libraryNames[i]) + " library" },
                                     { "isSubscription", i == 0 && s.subscriptionDays != 0 },
                                     { "iconUrl", "{base}/artwork/libraries/" + id + ".png" },
                                     { "artworkUrl", "{base}/artwork/libraries/" + id + ".jpg" },
                                     { "childLibraries", juce::Array<juce::var>() } }));
        }

        // The whole answer is built once here and kept. teamOf() later reads the team id back out
        // of it, so the access rules depend on this shape.
        a.identify = object ({ { "user", user }, { "team", team }, { "routes", routes }, { "libraries", libraries } });
        accounts.push_back (std::move (a));
    }
}

// Makes 5,000 sounds, 1,000 per library. The fixed seed gives the same catalogue in every run, as
// long as the number and order of the random draws stay the same: one more draw in the loop would
// change the words of all later sounds.
void State::seedCatalogue()
{
    juce::Random random (20261216);
    for (int lib = 0; lib < 5; ++lib)
    {
        const juce::String libraryId = "lib" + juce::String (lib + 1).paddedLeft ('0', 2);
        libraryIds.add (libraryId);
        for (int n = 1; n <= 1000; ++n)
        {
            // Ten sounds in each library, n = 97, 194 up to 970, get an "fs-" id. The library
            // number is part of it, so n = 97 in the second library is fs-1097 and the ids do not
            // collide. No sound is called lib02_97, which seedCollections() has to allow for.
            const bool freesound = n % 97 == 0;
            const juce::String id = freesound ? "fs-" + juce::String (lib * 1000 + n) : libraryId + "_" + juce::String (n);
            const auto noun = juce::String (nouns[random.nextInt (20)]);
            const auto adjective = juce::String (adjectives[random.nextInt (10)]);
            const auto category = juce::String (categories[random.nextInt (8)]);
            // Previews repeat in a cycle of twelve. Kinds 0 to 9 have an ordinary address whose
            // extension is chosen by the kind modulo 4: n = 1 gives ogg and n = 12, kind 0, gives
            // mp3. Kind 11 works out as flac, so the moved previews are all flac.
            const int previewKind = n % 12;
            const auto ext = juce::String (previewExtensions[previewKind % 4]);
            juce::String previewUrl = "{base}/previews/" + id + "." + ext;
            if (previewKind == 10)
                previewUrl = "{base}/previews/" + id; // no extension
            else if (previewKind == 11)
                previewUrl = "{base}/previews-moved/" + id + "." + ext; // behind a redirect

            auto filename = (noun + "_" + adjective + "_" + juce::String (n)).toUpperCase() + ".wav";
            // Every fifth name carries path separators, quotes and shell characters. The random
            // draws are made either way, so the other fields are the same with and without this
            // setting.
            if (hostileNames && n % 5 == 0)
                filename = "..\\../" + noun + " $(rm -rf ~); `x` \"q\" 'a'|*?<>:" + juce::String (n) + ".wav";

            // The numeric fields are worked out from n, so a test can predict them. For n = 12 the
            // duration is 0.5 + 12 * 0.75 = 9.5 seconds, at 96000 Hz and 24 bits, with one
            // channel, cost 0 and an empty format. Durations run from 0.5 to 29.75 seconds,
            // channels from 1 to 6 and costs from 0 to 5.
            auto sound = object ({ { "clientId", id },
                                   { "id", id },
                                   { "description", adjective + " " + noun + " " + category.toLowerCase() + " take " + juce::String (n) },
                                   { "category", category },
                                   { "subCategory", noun.toUpperCase() },
                                   { "artist", "Holt Recordist " + juce::String (n % 7) },
                                   { "library", juce::String (libraryNames[lib]) },
                                   { "libraryId", libraryId },
                                   { "collectionId", libraryId },
                                   { "filename", filename },
                                   { "previewUrl", previewUrl },
                                   { "durationSeconds", 0.5 + (n % 40) * 0.75 },
                                   { "sampleRate", n % 3 == 0 ? 96000 : 48000 },
                                   { "bitDepth", n % 2 == 0 ? 24 : 16 },
                                   { "channelNumber", 1 + (n % 6) },
                                   { "artworkUrl", "{base}/artwork/libraries/" + libraryId + ".png" },
                                   { "downloadUrl", "{base}/downloads/" + id + ".wav" },
                                   { "cost", n % 6 },
                                   { "format", n % 4 == 0 ? juce::String() : juce::String ("wav") },
                                   { "publisher", "Holtmark" },
                                   { "notes", "Recorded for the seed catalogue" },
                                   { "microphone", n % 2 == 0 ? "MKH 416" : "MKH 8040" },
                                   { "releaseYear", juce::String (2000 + n % 25) },
                                   { "waveformDataUrl", "{base}/waveforms/" + id + ".json" },
                                   { "containedInLibraries", array ({ libraryId }) },
                                   { "tags", array ({ noun, adjective, category.toLowerCase() }) },
                                   { "searchHighlights", object ({ { "description", array ({ noun }) } }) } });
            // Must come before the add: the size at this moment is the index the sound is about to
            // get.
            soundIndex[id] = sounds.size();
            sounds.add (sound);
        }
    }
}

void State::seedCollections()
{
    // Both pointers are used without a check, so these two names have to stay in the account
    // table.
    const auto* owner = accountNamed ("active");
    const auto* other = accountNamed ("other");
    auto make = [&] (const juce::String& id, const juce::String& name, const juce::String& parentId, const Account& ownerAccount,
                     juce::StringArray readers, juce::StringArray writers, int version) {
        juce::Array<juce::var> r, w;
        for (auto& x : readers)
            r.add (x);
        for (auto& x : writers)
            w.add (x);
        // A collection counts as shared as soon as it has one reader or writer. The team lists
        // start empty and team access starts at 0, so at first a team gives no rights.
        collections[id] = object ({ { "id", id },
                                    { "collectionId", id },
                                    { "name", name },
                                    { "description", name + " collection" },
                                    { "parentId", parentId },
                                    { "ownerId", ownerAccount.userId },
                                    { "userId", ownerAccount.userId },
                                    { "version", version },
                                    { "readers", r },
                                    { "writers", w },
                                    { "admins", juce::Array<juce::var>() },
                                    { "teamReaders", juce::Array<juce::var>() },
                                    { "teamWriters", juce::Array<juce::var>() },
                                    { "teamAdmins", juce::Array<juce::var>() },
                                    { "teamAccess", 0 },
                                    { "isShared", readers.size() + writers.size() > 0 },
                                    { "sourceId", "holt-cloud" },
                                    { "icon", "Collection_Stack" } });
    };
    // The first three form a chain, root to child to grandchild; an empty parent means the top
    // level. The fourth can be read by "other", and the last belongs to "other" alone.
    make ("col-root", "Favourites", "", *owner, {}, {}, 3);
    make ("col-child", "Doors", "col-root", *owner, {}, {}, 2);
    make ("col-grandchild", "Heavy doors", "col-child", *owner, {}, {}, 1);
    make ("col-shared", "Shared with Olga", "", *owner, { other->userId }, {}, 5);
    make ("col-others", "Olga's private", "", *other, {}, {}, 1);
    // Each user has an own map of where collections sit, filled here for owners only:
    // parents["user-1"]["col-child"] is "col-root". A reader starts without an entry, and
    // viewFor() then puts the collection at the top level.
    for (const auto& [id, collection] : collections)
        parents[collection["ownerId"].toString()][id] = collection["parentId"].toString();

    // Versioned history: 120 additions and a few removals, paged by the history request.
    juce::Array<juce::var> entries;
    // Integer division raises the version at every fortieth entry: 39 gives 1 and 40 gives 2.
    // Entry 97 becomes lib02_597, because the 97th sound of a library has an "fs-" id.
    for (int i = 1; i <= 120; ++i)
        entries.add (object ({ { "soundId", "lib02_" + juce::String (i % 97 == 0 ? i + 500 : i) }, { "version", 1 + i / 40 }, { "action", "add" } }));
    // The removals follow the additions of the same three sounds, so a client that applies the
    // entries in order ends up without them.
    for (int i = 1; i <= 3; ++i)
        entries.add (object ({ { "soundId", "lib02_" + juce::String (i) }, { "version", 3 }, { "action", "rem" } }));
    history["col-root"] = entries;
    history["col-shared"] = juce::Array<juce::var> { object ({ { "soundId", "lib01_5" }, { "version", 5 }, { "action", "add" } }) };
}

// An empty key is turned away before the comparison, so a request without a key never matches an
// account. The result points into accounts and must not be kept across a change to that container.
const Account* State::accountForKey (const juce::String& key) const
{
    if (key.isEmpty())
        return nullptr;
    for (const auto& a : accounts)
        if (a.apiKey == key)
            return &a;
    return nullptr;
}

const Account* State::accountNamed (const juce::String& name) const
{
    for (const auto& a : accounts)
        if (a.name == name)
            return &a;
    return nullptr;
}

// Returns the sounds whose text contains every word, in catalogue order and without regard to
// case. A query with no words matches every sound, and an empty list of ids means all collections.
juce::Array<juce::var> State::search (const juce::String& query, const juce::StringArray& collectionIds) const
{
    juce::StringArray words;
    words.addTokens (query.toLowerCase(), " \t\"", "");
    words.removeEmptyStrings();
    // Search operators are stripped, not obeyed: "-rain" looks for "rain". A word made only of
    // such characters becomes empty, hence the second removal of empty strings.
    for (auto& w : words)
        w = w.removeCharacters ("+-|()");
    words.removeEmptyStrings();

    juce::Array<juce::var> found;
    for (const auto& s : sounds)
    {
        if (! collectionIds.isEmpty() && ! collectionIds.contains (s["collectionId"].toString()))
            continue;
        // The fields are joined with blanks, and the words contain none, so a word cannot match
        // across the border of two fields. Words match anywhere in the text, inside longer words
        // too.
        const auto text = (s["description"].toString() + " " + s["filename"].toString() + " " + s["category"].toString()).toLowerCase();
        bool all = true;
        for (const auto& w : words)
            if (! text.contains (w))
            {
                all = false;
                break;
            }
        if (all)
            found.add (s);
    }
    return found;
}

namespace
{
    // This and isHexDigit() compare plain characters, so the result does not depend on the locale,
    // and bytes of multi-byte UTF-8 characters, which can be negative, count as neither.
    bool isBlank (char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

    bool isHexDigit (char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    /** Whether "apiKey" (either letter of "a" and "k" in either case) starts at i. */
    bool isKeyName (const std::string& text, size_t i)
    {
        // The length is tested first, so i may lie at or past the end of the text. What follows
        // the name is left to the callers, which look for a quote or an equals sign.
        return i + 6 <= text.size() && (text[i] == 'A' || text[i] == 'a') && text.compare (i + 1, 2, "pi") == 0
               && (text[i + 3] == 'K' || text[i + 3] == 'k') && text.compare (i + 4, 2, "ey") == 0;
    }

    /** The end of a JSON member "apiKey": "…" whose name starts at i (the
    opening quote of the value is at the returned position minus one), or 0. */
    size_t keyValueStart (const std::string& text, size_t i)
    {
        // Here i is the opening quote of the name. In "apiKey": "x" at i = 0, the name's closing
        // quote is at 7, the colon at 8 and the value's opening quote at 10, so the result is 11.
        // A value can therefore never start at 0, which leaves 0 free to mean no match. A value
        // that is not a string, such as null, gives 0 as well.
        if (text[i] != '"' || ! isKeyName (text, i + 1) || i + 7 >= text.size() || text[i + 7] != '"')
            return 0;
        size_t j = i + 8;
        while (j < text.size() && isBlank (text[j]))
            ++j;
        if (j >= text.size() || text[j] != ':')
            return 0;
        ++j;
        while (j < text.size() && isBlank (text[j]))
            ++j;
        return j < text.size() && text[j] == '"' ? j + 1 : 0;
    }
} // namespace

std::string State::redact (const std::string& text)
{
    // One pass over the text. The standard library's regular expressions
    // recurse once per character matched, and a key of 60,000 characters
    // overflowed the stack of the thread that logged it.
    static const std::string hidden = "<redacted>";
    std::string out;
    out.reserve (text.size());
    const auto n = text.size();
    size_t i = 0;
    while (i < n)
    {
        // "apiKey": "…" in a JSON body: the value up to its closing quote
        // (escaped quotes included), or to the end of a cut-off text.
        if (const auto value = keyValueStart (text, i); value != 0)
        {
            // Copies the name, the colon and the opening quote as they stand, then the
            // placeholder, so the line still reads as JSON.
            out.append (text, i, value - i).append (hidden);
            size_t k = value;
            // A backslash skips the character after it too, so an escaped quote does not end the
            // value. When the text is cut off right after a backslash, k lands one past the end;
            // the test and the jmin below allow for that.
            while (k < n && text[k] != '"')
                k += text[k] == '\\' ? 2u : 1u;
            if (k < n)
                out += '"';
            i = juce::jmin (k + 1, n);
            continue;
        }
        // ?apiKey=… or &apiKey=… in a query: up to the next parameter or blank.
        if ((text[i] == '?' || text[i] == '&') && isKeyName (text, i + 1) && i + 7 < n && text[i + 7] == '=')
        {
            // The eight characters are the separator, the name and the equals sign. The loop stops
            // on the next "&" without consuming it, so a second key parameter right behind is
            // found in the next round.
            out.append (text, i, 8).append (hidden);
            i += 8;
            while (i < n && text[i] != '&' && ! isBlank (text[i]))
                ++i;
            continue;
        }
        // A key of ours anywhere else: "hk_" and at least 8 hexadecimal digits.
        if (text.compare (i, 3, "hk_") == 0)
        {
            // Takes in the whole run of digits before judging it. With only seven digits nothing
            // is hidden, and the text is copied on character by character below.
            size_t k = i + 3;
            while (k < n && isHexDigit (text[k]))
                ++k;
            if (k - i - 3 >= 8)
            {
                out += hidden;
                i = k;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// Empty for an account without a team, since a missing member reads as an empty text.
juce::String State::teamOf (const Account& account)
{
    return account.identify["team"]["id"].toString();
}

// Gives the access level: 4 for the owner, 3 for an admin, 2 for a writer, 1 for a reader and 0
// for none. The lists are tried from the strongest down, so an account named in several gets the
// highest. The team lists are searched for the user's id, just like the plain ones.
int State::accessOf (const Account& account, const juce::var& collection) const
{
    if (collection["ownerId"].toString() == account.userId)
        return 4;
    auto listed = [&] (const char* key) {
        auto* list = collection[key].getArray();
        // A record without this list counts as one that does not name the account.
        return list != nullptr && list->contains (account.userId);
    };
    int level = 0;
    if (listed ("admins") || listed ("teamAdmins"))
        level = 3;
    else if (listed ("writers") || listed ("teamWriters"))
        level = 2;
    else if (listed ("readers") || listed ("teamReaders"))
        level = 1;

    // The owner's team gets the collection's team access.
    const auto team = teamOf (account);
    // An empty team must not compare equal to another empty one, or all accounts without a team
    // would share access. Team access can only raise a level: a reader at 1 with team access 2
    // gets 2. It is limited to 3, so it never reaches the owner's 4.
    if (team.isNotEmpty())
        for (const auto& a : accounts)
            if (a.userId == collection["ownerId"].toString() && teamOf (a) == team)
                level = juce::jmax (level, juce::jlimit (0, 3, (int) collection["teamAccess"]));
    return level;
}

bool State::canRead (const Account& account, const juce::var& collection) const
{
    return accessOf (account, collection) >= 1;
}

// Levels are ordered, so admins and the owner pass this test as well.
bool State::canWrite (const Account& account, const juce::var& collection) const
{
    return accessOf (account, collection) >= 2;
}

// Builds a fresh record at each call and stores nothing. Any id other than "syc" gives the "My
// Collections" section, owned by the account itself.
juce::var State::sectionFor (const Account& account, const juce::String& id) const
{
    // "System Collections" holds the collections tied to this machine; the
    // account adds to it (imports into a new collection, watched folders),
    // so the record gives it the owner's level like "My Collections". The
    // client takes a section's access from this record.
    const bool system = id == "syc";
    return object ({ { "id", id },
                     { "collectionId", id },
                     { "name", system ? "System Collections" : "My Collections" },
                     { "description", "" },
                     { "isHeading", true },
                     { "access", 4 },
                     { "version", 1 },
                     { "userId", system ? juce::String ("system") : account.userId },
                     { "ownerId", system ? juce::String ("system") : account.userId },
                     { "isShared", false },
                     { "source", "col" } });
}

// Gives the collection as one account sees it, with its own access level and its own place in the
// tree. The clone is needed because a copied var would share the stored object, and these fields
// would then be written into the record all accounts use.
juce::var State::viewFor (const Account& account, const juce::var& collection) const
{
    auto view = collection.clone();
    auto* o = view.getDynamicObject();
    o->setProperty ("access", accessOf (account, collection));
    o->setProperty ("source", "col");
    const auto id = collection["id"].toString();
    juce::String parent;
    if (auto mine = parents.find (account.userId); mine != parents.end())
        if (auto p = mine->second.find (id); p != mine->second.end())
            parent = p->second;
    // Replaces the owner's parent, which the stored record carries, with this account's own, or
    // with the top level when it has none. Olga would otherwise see a parent from a tree that is
    // not hers.
    o->setProperty ("parentId", parent);
    return view;
}

// Redacts before storing, so the log holds no recognised key even for a moment. Only the newest
// 2,000 requests are kept, and the oldest go first.
void State::logRequest (LoggedRequest request)
{
    const std::lock_guard<std::recursive_mutex> sl (mutex);
    request.path = redact (request.path);
    request.body = redact (request.body);
    request.query = redact (request.query);
    request.headers = redact (request.headers);
    requests.push_back (std::move (request));
    while (requests.size() > 2000)
        requests.pop_front();
}

// Matches the exact path. The override is copied before its count goes down, because the last use
// erases the entry: with a count of 2, the first call leaves 1 and the second removes it. A count
// of 0 or less still serves once.
std::optional<Override> State::takeOverride (const std::string& path)
{
    const std::lock_guard<std::recursive_mutex> sl (mutex);
    auto found = overrides.find (path);
    if (found == overrides.end())
        return std::nullopt;
    auto result = found->second;
    if (--found->second.count <= 0)
        overrides.erase (found);
    return result;
}

// Uses the host and port the client itself asked for, so links lead back to the address it
// reached. The scheme is https here; the server changes it when it runs without TLS.
juce::String State::baseFor (const std::string& hostHeader)
{
    return "https://" + juce::String (hostHeader.empty() ? "localhost:44316" : hostHeader);
}
} // namespace holtapi
