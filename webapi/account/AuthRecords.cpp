/*
 * Reads the identify reply into plain records. IdentifyInfo hands each section of the JSON to the
 * constructor of its record, and libraries nest through parseArray(), which runs the Library
 * constructor again for the children. A missing section arrives as a void value and leaves its
 * record at the defaults. Dates pass through one parser that yields seconds since 1970.
 */
#include "AuthRecords.h"

#include <ctime>

namespace Auth
{
namespace
{
    // A missing key, or a value that is no object, gives an empty string; a number is turned into
    // its text.
    juce::String text (const juce::var& object, const char* key)
    {
        return object.getProperty (key, {}).toString();
    }

    juce::NamedValueSet copyOfObject (const juce::var& value)
    {
        if (auto* o = value.getDynamicObject())
            return o->getProperties();
        return {};
    }

    // Reads exactly n characters, so the caller must have checked the length. The first one that
    // is no digit gives -1, which real digits cannot produce: "08" is 8, "0x" is -1.
    int digits (const char* p, int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i)
        {
            if (p[i] < '0' || p[i] > '9')
                return -1;
            v = v * 10 + (p[i] - '0');
        }
        return v;
    }
} // namespace

juce::int64 User::Subscription::parseIso8601Timestamp (juce::var value)
{
    if (! value.isString())
        return 0;
    const auto s = value.toString().toStdString();
    // 19 characters are the shortest full form, up to the seconds. The length is tested first,
    // which keeps the fixed positions below inside the string.
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return 0;

    std::tm t {};
    const int year = digits (s.data(), 4), month = digits (s.data() + 5, 2), day = digits (s.data() + 8, 2);
    const int hour = digits (s.data() + 11, 2), minute = digits (s.data() + 14, 2), second = digits (s.data() + 17, 2);
    // Fields are checked one by one, not against each other. Day 30 in February or hour 24 passes,
    // and the C library carries the excess into the next month or day.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 24 || minute < 0 || minute > 59 || second < 0
        || second > 61)
        return 0;
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;

    // After the seconds: optional fractions, then the zone.
    size_t i = 19;
    // Fractions are skipped, not rounded: 12:00:00.9 counts as 12:00:00.
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        {
        }

    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z'))
        return (juce::int64) timegm (&t);

    // Two characters must follow the sign. The minutes may come with a colon, without one, or not
    // at all, as in +05:30, +0530 and +05.
    if (i + 2 < s.size() && (s[i] == '+' || s[i] == '-'))
    {
        const auto zone = s.substr (i + 1);
        const int hh = digits (zone.data(), 2);
        int mm = 0;
        if (zone.size() >= 5 && zone[2] == ':')
            mm = digits (zone.data() + 3, 2);
        else if (zone.size() >= 4)
            mm = digits (zone.data() + 2, 2);
        if (hh >= 0 && mm >= 0)
        {
            // Local time is UTC plus the offset, so the offset is subtracted. 12:00 at +05:30
            // loses 19800 s and becomes 06:30 UTC; at -08:00 the negative offset adds 8 hours.
            const juce::int64 offset = (juce::int64) (hh * 3600 + mm * 60) * (s[i] == '-' ? -1 : 1);
            return (juce::int64) timegm (&t) - offset;
        }
    }

    // No zone: local time, with the zone's own daylight-saving rule.
    t.tm_isdst = -1;
    return (juce::int64) std::mktime (&t);
}

User::Subscription::Subscription (juce::var value)
{
    if (value.isVoid())
        return;
    json = value;
    id = text (value, "id");
    sku = text (value, "sku");
    name = text (value, "name");
    expiration = text (value, "expiration");
    firstDate = text (value, "firstDate");
    billingInterval = text (value, "billingInterval");
    artworkUrl = text (value, "artworkUrl");
    iconUrl = text (value, "iconUrl");
    expirationTime = parseIso8601Timestamp (value.getProperty ("expiration", {}));
    firstDateTime = parseIso8601Timestamp (value.getProperty ("firstDate", {}));
}

User::User (juce::var value)
{
    if (value.isVoid())
        return;
    json = value;
    userName = text (value, "userName");
    humanName = text (value, "humanName");
    email = text (value, "email");
    displayName = text (value, "displayName");
    creditsRemaining = (int) value.getProperty ("creditsRemaining", 0);
    id = text (value, "id");
    const auto consent = value.getProperty ("agreedToHarkwellAnalytics", {});
    // Only a real boolean changes the consent; a missing key or another type leaves the field as
    // it was.
    if (consent.isBool())
        agreedToHarkwellAnalytics = (bool) consent;
    const auto sub = value.getProperty ("subscription", {});
    if (sub.isObject())
    {
        Subscription read (sub);
        // A subscription without a sku is dropped, so an empty sku in the record means there is
        // none.
        if (read.sku.isNotEmpty())
            subscription = read;
    }
}

void User::clearToDefaults()
{
    // Saved first because the assignment below overwrites the whole record; the consent outlives
    // the account data.
    const bool consent = agreedToHarkwellAnalytics;
    *this = User();
    agreedToHarkwellAnalytics = consent;
}

Team::Team (juce::var value)
{
    if (value.isVoid())
        return;
    json = value;
    id = text (value, "id");
    name = text (value, "name");
    isFreesound = (bool) value.getProperty ("isFreesound", false);
    // Writes only when the key is present, so isHOLTCloud stays true if the reply does not mention
    // it.
    auto flag = [&] (const char* key, bool& field) {
        if (auto* o = value.getDynamicObject(); o != nullptr && o->hasProperty (key))
            field = (bool) value.getProperty (key, false);
    };
    flag ("isHOLTCloud", isHOLTCloud);
    flag ("isRestrictedToOwnedLibraries", isRestrictedToOwnedLibraries);
    flag ("unlimitedCredits", unlimitedCredits);
    flag ("isSharingEnabled", isSharingEnabled);
    flag ("isCloudCollectionCreationEnabled", isCloudCollectionCreationEnabled);
    members = copyOfObject (value.getProperty ("members", {}));
    admins = copyOfObject (value.getProperty ("admins", {}));
}

void Team::clearToDefaults()
{
    *this = Team();
}

Routes::Routes (juce::var value)
{
    if (value.isVoid())
        return;
    json = value;
    accountDashboardUrl = text (value, "Account_Dashboard");
    subscriptionsUrl = text (value, "Harkwell_Subscriptions");
    creditsUrl = text (value, "Harkwell_Credits");
    myAccountUrl = text (value, "My_Account");
    myTeamUrl = text (value, "My_Team");
    manageSubscriptionsUrl = text (value, "Manage_Subscriptions");
}

Library::Library (juce::var value)
{
    // Stricter than a test for void, as this also receives raw array items. One that is no object
    // still becomes an entry, with empty fields.
    if (! value.isObject())
        return;
    json = value;
    id = text (value, "id");
    name = text (value, "name");
    description = text (value, "description");
    isSubscription = (bool) value.getProperty ("isSubscription", false);
    iconUrl = text (value, "iconUrl");
    artworkUrl = text (value, "artworkUrl");
    // The recursion ends at a library whose childLibraries is missing or no array.
    childLibraries = parseArray<Library> (value.getProperty ("childLibraries", {}));
}

IdentifyInfo::IdentifyInfo (juce::var reply)
{
    if (reply.isVoid())
        return;
    json = reply;
    user = User (reply.getProperty ("user", {}));
    team = Team (reply.getProperty ("team", {}));
    routes = Routes (reply.getProperty ("routes", {}));
    libraries = parseArray<Library> (reply.getProperty ("libraries", {}));
}
} // namespace Auth
