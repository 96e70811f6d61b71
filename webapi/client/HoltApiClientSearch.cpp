/*
 * Turns a search query into a request body and the reply into sound records. getSearchResults
 * posts the body from createSearchRequestJson to the address it is given, and its handler runs
 * parseJsonToSounds and parseContinuationToken over the same reply. The token it delivers goes
 * into the next call to ask for the following page. The collection history uses the same two
 * parsers. Each parsed sound is stamped with the current user id from MarlAuth at the time of
 * parsing.
 */
#include "HoltApiClient.h"

#include "DatabaseFieldNames.h"
#include "MarlAuth.h"
#include "MarlLogger.h"
#include "Options.h"
#include "SearchQuery.h"

using namespace HOLT::APIClient;

// The key is passed in, but the body also depends on shared state: the team settings in MarlAuth
// and the translation settings in Options.
juce::String HoltApiClient::createSearchRequestJson (const Search::Query& query, int pageSize, const juce::String& continuationToken,
                                                     const juce::String& apiKey)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("Query", query.queryText());

    if (! query.filters.empty())
    {
        juce::Array<juce::var> filters;
        for (const auto& filter : query.filters)
        {
            // Other kinds of filter are not sent. A query that has only those still sends
            // "Filters", as an empty array.
            if (filter.type != Search::Filter::Collection)
                continue;
            juce::StringArray values;
            // Blank values are dropped and duplicates are compared without regard to case, the
            // first spelling being kept: "Rain", "rain", " ", "Wind" becomes "Rain,Wind".
            for (const auto& v : filter.values)
                if (v.trim().isNotEmpty() && ! values.contains (v, true))
                    values.add (v);
            auto* f = new juce::DynamicObject();
            f->setProperty ("Key", filter.key);
            f->setProperty ("Value", values.joinIntoString (","));
            f->setProperty ("Op", "in");
            filters.add (juce::var (f));
        }
        body->setProperty ("Filters", filters);
    }

    // The page size is sent as text here, "50" rather than 50, unlike in the collection history
    // request.
    body->setProperty ("PageSize", juce::String (pageSize));
    body->setProperty ("ApiKey", apiKey);
    // Building a body must not create MarlAuth as a side effect; while it does not exist, "owned"
    // is false.
    body->setProperty ("owned", MarlAuth::getInstanceWithoutCreating() != nullptr
                                    && MarlAuth::getInstanceWithoutCreating()->getTeam().isRestrictedToOwnedLibraries);
    const bool translate = Options::translateEnabled();
    body->setProperty ("translate", translate);
    // The language is sent only when translation is on and the source language differs from the
    // default.
    if (translate && Options::translationSourceLanguage() != Options::defaultTranslationSourceLanguage)
        body->setProperty ("language", Options::translationSourceLanguage());

    if (query.sort.field.isNotEmpty())
    {
        const auto& field = query.sort.field;
        // The lower-case copy serves only to find the suffix; the cut is made in the original, so
        // its case survives. "Artist_Normalized" sorted forwards has its cut at 6 and gives
        // "Artist_asc".
        const int cut = field.toLowerCase().lastIndexOf ("_normalized");
        body->setProperty ("Sort", (cut >= 0 ? field.substring (0, cut) : field) + "_" + (query.sort.forwards ? "asc" : "desc"));
    }
    if (continuationToken.isNotEmpty())
        body->setProperty ("ContinuationToken", continuationToken);

    return juce::JSON::toString (juce::var (body), true);
}

ApiRequestJob* HoltApiClient::getSearchResults (const juce::String& searchUrl, const juce::String&, const Search::Query& query, int pageSize,
                                                std::function<void (ResponseStatus, juce::Array<MarlSound>, juce::String)> callback,
                                                const juce::String& continuationToken)
{
    const auto text = createSearchRequestJson (query, pageSize, continuationToken, MarlAuth::currentApiKey());
    if (Options::isCategoryEnabled (MarlLogger::ApiClient))
        MarlLogger::getInstance().logCategory (MarlLogger::ApiClient, "createSearchRequestJson: " + withoutKey (juce::JSON::parse (text)));

    // searchUrl is already a whole address, while startJob would put defaultApiUrl in front of it.
    auto* job = new ApiRequestJob (
        juce::URL (searchUrl), text,
        [callback] (juce::var value, int outcome) {
            if (outcome != Success)
                callback ((ResponseStatus) outcome, {}, {});
            else
                callback (Success, parseJsonToSounds (value), parseContinuationToken (value));
        },
        true, true, false);
    requestPool.addTimerDeleteJob (job);
    return job;
}

juce::Array<MarlSound> HoltApiClient::parseJsonToSounds (juce::var reply)
{
    juce::Array<MarlSound> sounds;
    if (auto* items = reply.getProperty ("sounds", {}).getArray())
        for (const auto& item : *items)
        {
            MarlSound sound;
            // An item that cannot be parsed is skipped, so the result can be shorter than the
            // reply's list.
            if (parseJsonToMarlSound (item, sound))
                sounds.add (std::move (sound)); // a record's copy duplicates its whole tree
        }
    return sounds;
}

juce::String HoltApiClient::parseContinuationToken (juce::var reply)
{
    // An empty token, from a reply that is no object or has no such field, means there is no token
    // to ask for a further page with.
    if (! reply.isObject())
        return {};
    return reply.getProperty ("continuationToken", {}).toString();
}

bool HoltApiClient::parseJsonToMarlSound (juce::var json, MarlSound& sound)
{
    namespace m = metadata;
    if (! json.isObject())
    {
        MarlLogger::getInstance().logWarning ("HoltApiClient::parseJsonToMarlSound:", "Error parsing sound id: id");
        sound = MarlSound();
        return false;
    }

    auto text = [&] (const char* key) { return json.getProperty (key, {}).toString(); };
    auto number = [&] (const char* key) { return (int) json.getProperty (key, 0); };
    // An empty or missing text leaves the field unset instead of storing an empty string.
    auto setText = [&] (const juce::Identifier& field, const juce::String& value) {
        if (value.isNotEmpty())
            sound.setProperty (field, value);
    };

    setText (m::uuid, text ("clientId"));
    setText (m::description, text ("description"));
    setText (m::category, text ("category"));
    setText (m::subcategory, text ("subCategory"));
    setText (m::artist, text ("artist"));
    setText (m::library, text ("library"));
    setText (m::libraryId, text ("libraryId"));
    setText (m::collectionId, text ("collectionId"));
    const auto filename = text ("filename");
    setText (m::filename, filename);
    setText (m::originalFilename, filename);

    const auto preview = text ("previewUrl");
    if (preview.isNotEmpty())
    {
        // An https address marks a cloud sound: it goes into previewUrl, and filePath gets the
        // fixed text "Cloud". Any other text is stored as the file path itself.
        if (preview.startsWith ("https"))
        {
            sound.setProperty (m::previewUrl, preview);
            sound.setProperty (m::filePath, "Cloud");
        }
        else
        {
            sound.setProperty (m::filePath, preview);
        }
    }

    const auto userId = MarlAuth::currentUserId();
    // A missing user id is logged, but the sound is still parsed and gets the empty id.
    if (userId.isEmpty())
        MarlLogger::getInstance().logError ("HoltApiClient::parseJsonToMarlSound:", "userId is empty!!!");
    sound.setProperty (m::userId, userId);

    // A duration of zero, which a missing field also gives, stays unset; the three numbers below
    // follow the same rule.
    if (const double duration = (double) json.getProperty ("durationSeconds", 0.0); duration > 0)
        sound.setProperty (m::durationSeconds, duration);
    for (auto [key, field] : { std::pair<const char*, juce::Identifier> { "sampleRate", m::sampleRate },
                               { "bitDepth", m::bitDepth },
                               { "channelNumber", m::channelNumber } })
        if (const int v = number (key); v > 0)
            sound.setProperty (field, v);

    setText (m::artworkUrl, text ("artworkUrl"));
    setText (m::downloadUrl, text ("downloadUrl"));
    // Zero is a valid cost, and a missing field reads as 0 too, so it is stored as 0. Only a
    // negative cost stays unset.
    if (const int cost = number ("cost"); cost >= 0)
        sound.setProperty (m::cost, cost);

    // Without a "format" the type comes from the file name: "Boom.WAV" gives "WAV", and a name
    // without a dot is taken whole.
    auto fileType = text ("format");
    if (fileType.isEmpty() && filename.isNotEmpty())
        fileType = filename.containsChar ('.') ? filename.fromLastOccurrenceOf (".", false, false) : filename;
    setText (m::fileType, fileType);

    setText (m::publisher, text ("publisher"));
    setText (m::notes, text ("notes"));
    setText (m::microphone, text ("microphone"));
    setText (m::releaseDate, text ("releaseYear"));
    setText (m::waveformDataUrl, text ("waveformDataUrl"));

    juce::Array<juce::var> libraries;
    if (auto* items = json.getProperty ("containedInLibraries", {}).getArray())
        for (const auto& item : *items)
            if (item.isString())
                libraries.add (item);
    if (! libraries.isEmpty())
        sound.setProperty (m::containedInLibraries, libraries);

    juce::StringArray tags;
    if (auto* items = json.getProperty ("tags", {}).getArray())
        for (const auto& item : *items)
            if (item.isString())
                tags.add (item.toString());
    // The tags become one text, such as "rain, wind"; with no tags the field stays unset.
    setText (m::keywords, tags.joinIntoString (", "));

    // The highlights are kept as JSON text and, unlike the fields above, set even when the reply
    // has none.
    sound.setProperty (m::searchHighlights, juce::JSON::toString (json.getProperty ("searchHighlights", {}), false));

    return sound.getMetadataTree().getNumProperties() > 0;
}
