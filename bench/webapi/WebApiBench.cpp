// Web API benchmark (label "bench"): one cloud search page of 50 and one
// identify, 200 of each, through the client against the local stand-in,
// side by side with the curl program sending the same requests to the same
// stand-in (a new process and connection each time). Run once with the base
// address "localhost" and once with "127.0.0.1" (argument). Prints p50 and
// p95 and the load average; fails when a p50 is above 1.5 times curl's.

#include "HoltApiClient.h"
#include "HoltApiServer.h"
#include "MarlAuth.h"
#include "SearchQuery.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// Rounds p * (size - 1) to the nearest rank of the sorted copy by adding 0.5 before the cast. With
// 200 times, p = 0.5 gives index 100, and p = 0.95 gives 189.55, hence index 189. v must not be
// empty; main's minimum of 10 requests sees to that.
double percentile (std::vector<double> v, double p)
{
    std::sort (v.begin(), v.end());
    return v[(size_t) std::min<double> ((double) v.size() - 1, p * (double) (v.size() - 1) + 0.5)];
}

// Keeps the text before the first space: "0.42 0.36 0.30" becomes "0.42 (1 min)".
juce::String loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false) + " (1 min)";
}

// Sends the requests one after another. start is handed a callback and must see that it gets
// called, since the waiting loop ends only then.
template <typename Start>
std::vector<double> timeClient (int n, Start start)
{
    std::vector<double> times;
    for (int i = 0; i < n; ++i)
    {
        double end = 0;
        const double begin = juce::Time::getMillisecondCounterHiRes();
        // end is a local captured by reference, which holds because the loop below stays in this
        // iteration until end is set; 0 means still waiting.
        start ([&end] { end = juce::Time::getMillisecondCounterHiRes(); });
        while (end == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        times.push_back (end - begin);
    }
    return times;
}

std::vector<double> timeCurl (int n, const juce::String& url, const juce::File& body)
{
    std::vector<double> times;
    for (int i = 0; i < n; ++i)
    {
        juce::ChildProcess curl;
        const double begin = juce::Time::getMillisecondCounterHiRes();
        // Stream flags of 0 leave curl's output uncaptured, so there is no pipe to drain. The
        // measured time includes launching the process.
        curl.start (juce::StringArray { "curl", "-s", "-o", "/dev/null", "-X", "POST", "-H", "Content-Type: application/json",
                                        "-H", "User-Agent: hk/bench", "--data-binary", "@" + body.getFullPathName(), url },
                    0);
        curl.waitForProcessToFinish (30000);
        times.push_back (juce::Time::getMillisecondCounterHiRes() - begin);
    }
    return times;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String host = argc > 1 ? argv[1] : "127.0.0.1";
    // Text that is no number reads as 0 and so becomes 10, like any count below 10.
    const int n = argc > 2 ? juce::jmax (10, juce::String (argv[2]).getIntValue()) : 200;

    juce::ScopedJuceInitialiser_GUI gui;
    holtapi::Server server ({});
    if (! server.start())
    {
        std::fprintf (stderr, "webapi_bench: the stand-in did not start (run scripts/install-deps.sh)\n");
        return 2;
    }
    const auto base = server.baseUrl (host);
    setenv ("HARKWELL_API_URL", base.toRawUTF8(), 1);

    const auto key = holtapi::apiKeyFor ("active");
    // Key and status are set directly, so no sign-in has to run before the timed requests.
    MarlAuth::getInstance()->apiKey = key;
    MarlAuth::getInstance()->status = Auth::SignedIn;
    HoltApiClient client;

    Search::Query query;
    Search::Term term ("door", {});
    term.subTerms.push_back (term);
    query.terms.push_back (term);
    const auto searchUrl = base + "/v1/harkwell/search/holt-cloud";

    std::printf ("webapi bench: %d requests each, base %s, load before %s\n", n, base.toRawUTF8(), loadAverage().toRawUTF8());

    // Warm-up (the stand-in's first replies, the TLS session cache of curl's library).
    timeClient (5, [&] (auto done) { client.getSearchResults (searchUrl, "holt-cloud", query, 50, [done] (auto, auto, auto) { done(); }); });

    const auto searchClient = timeClient (n, [&] (auto done) {
        client.getSearchResults (searchUrl, "holt-cloud", query, 50, [done] (auto status, auto sounds, auto) {
            jassert (status == 0 && sounds.size() == 50);
            juce::ignoreUnused (status, sounds);
            done();
        });
    });
    const auto identifyClient = timeClient (n, [&] (auto done) {
        client.identifyUser ([done] (Auth::IdentifyInfo info, auto) {
            jassert (info.user.id.isNotEmpty());
            juce::ignoreUnused (info);
            done();
        });
    });

    const auto temp = juce::File::createTempFile (".json");
    // Query, page size and key match the client's searches. Each curl process reads the file anew,
    // so it may be rewritten only between the two timeCurl runs and deleted after them.
    temp.replaceWithText (HoltApiClient::createSearchRequestJson (query, 50, {}, key));
    const auto searchCurl = timeCurl (n, searchUrl, temp);
    // The raw string ends at the first )" and so includes the value's opening quote: a key abc
    // gives {"ApiKey": "abc"}.
    temp.replaceWithText (R"({"ApiKey": ")" + key + "\"}");
    const auto identifyCurl = timeCurl (n, base + "/v2/authorize/identify", temp);
    temp.deleteFile();

    bool met = true;
    // Besides printing, each call folds its result into met, which stays false once a row has
    // missed. Medians of 6 ms against 4 ms give 1.50 and pass; p95 is printed but not judged.
    auto row = [&] (const char* name, const std::vector<double>& ours, const std::vector<double>& curl) {
        const double ratio = percentile (ours, 0.5) / percentile (curl, 0.5);
        met = met && ratio <= 1.5;
        std::printf ("%-22s client p50 %7.2f ms p95 %7.2f ms | curl p50 %7.2f ms p95 %7.2f ms | p50 ratio %.2f (target <= 1.5)\n", name,
                     percentile (ours, 0.5), percentile (ours, 0.95), percentile (curl, 0.5), percentile (curl, 0.95), ratio);
    };
    row ("search page of 50", searchClient, searchCurl);
    row ("identify", identifyClient, identifyCurl);
    std::printf ("load after %s\n", loadAverage().toRawUTF8());

    MarlAuth::deleteInstance();
    server.stop();
    return met ? 0 : 1;
}
