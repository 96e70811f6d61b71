// What a user waits for on a large catalogue, through the real controller
// on screen (run it on a display of its own: xvfb-run), on the search
// benchmark's catalogue (SEARCH_BENCH_DIR, made and kept by search_bench;
// 1,000,000 sounds; the catalogue is used through a link, never changed
// beyond its version mark and the application's indexes):
//
// 1. Launch: the document server alone on the catalogue folder until its
//    first ping answers, beside 5 launches of a controller until its
//    results table first paints rows (the table's paint that shows them).
//    Target: launch p50 <= 2.5 s.
// 2. Search: for the search benchmark's rows (1/2/3 common and rare words,
//    quoted and plain, thesaurus off and on), the Return key handed to the
//    window until the results table's first paint showing the new search's
//    rows, in turns with the raw query of the same filter (limit 50) over
//    libmongoc. Targets: p50 <= 40 ms and p95 <= 80 ms for every quoted row
//    and every plain row whose raw query is under 20 ms; otherwise at most
//    the raw query + 15 ms.
//
//   controller_search_bench [launches] [runs per row]
// Exit code 1 when a target is missed.

#include "CatalogueGenerator.h"
#include "ControllerBenchSupport.h"
#include "LocalQueryDocument.h"
#include "Options.h"
#include "ResourceUtilities.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace
{
constexpr int firstPort = 28951;
constexpr const char* catalogueName = "holtHarkwell_searchbench";
constexpr const char* catalogueUser = "local";

using harkwell::bench::loadAverage;
using harkwell::bench::pumpUntil;
using harkwell::bench::quit;

double msSince (juce::int64 startTicks)
{
    return 1000.0 * harkwell::bench::secondsSince (startTicks);
}

struct Stats
{
    double p50 = 0, p95 = 0;
};

Stats percentiles (std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort (v.begin(), v.end());
    auto at = [&v] (double q) { return v[std::min (v.size() - 1, static_cast<size_t> (q * static_cast<double> (v.size())))]; };
    return { at (0.5), at (0.95) };
}

/** Notes each paint of the results table (drawn through this effect, which
    only copies the painted picture) that shows rows of the newest search:
    after its first block arrived, with rows to show. */
struct PaintWatch : juce::ImageEffectFilter,
                    MarlSearchListener
{
    explicit PaintWatch (MarlComponent& c) : controller (c)
    {
        // First among the listeners, so that the answer's time is taken
        // before the application's own listeners handle it.
        controller.services().searchManager().listeners.insert (0, this);
        controller.view().resultsComponent().table.setComponentEffect (this);
    }
    ~PaintWatch() override
    {
        controller.view().resultsComponent().table.setComponentEffect (nullptr);
        controller.services().searchManager().removeListener (this);
    }

    void applyEffect (juce::Image& image, juce::Graphics& g, float, float alpha) override
    {
        g.setOpacity (alpha);
        g.drawImageAt (image, 0, 0);
        if (answered && controller.view().resultsComponent().getNumRows() > 0 && ! painted)
        {
            painted = true;
            paintedAt = juce::Time::getHighResolutionTicks();
        }
    }
    void startingNewSearch (const Search::Query&) override
    {
        answered = false;
        painted = false;
    }
    void searchResultsReady (const juce::Array<MarlSound, juce::CriticalSection>&, MarlSearchManager*) override
    {
        if (! answered)
            answeredAt = juce::Time::getHighResolutionTicks();
        answered = true;
    }

    MarlComponent& controller;
    bool answered = false;
    bool painted = false;
    juce::int64 answeredAt = 0;
    juce::int64 paintedAt = 0;
};

/** A controller on screen whose catalogue runs on the benchmark's own ports,
    signed in as the catalogue's user from the start. */
std::unique_ptr<MarlComponent> launchController()
{
    return harkwell::bench::launchController (firstPort, catalogueUser, true);
}

/** The document server alone on the catalogue folder until its first ping
    answers, in ms; -1 on failure. */
double serverStartup (const std::function<void (mongocxx::client&)>& prepare = nullptr)
{
    const double seconds = harkwell::bench::serverStartup (firstPort + 5, prepare);
    return seconds < 0 ? -1 : seconds * 1000;
}

/** The raw query of a filter as the local search asks for its first block:
    limit 50 in one batch of 50, every document read. */
double rawFirstBlock (mongocxx::collection& sounds, bsoncxx::document::view filter)
{
    const auto start = juce::Time::getHighResolutionTicks();
    mongocxx::options::find o;
    o.limit = 50;
    o.batch_size = 50;
    int count = 0;
    for (const auto& doc : sounds.find (filter, o))
    {
        juce::ignoreUnused (doc);
        if (++count == 50)
            break;
    }
    return msSince (start);
}
} // namespace

int main (int argc, char** argv)
{
    const int launches = argc > 1 ? juce::String (argv[1]).getIntValue() : 5;
    const int runs = argc > 2 ? juce::String (argv[2]).getIntValue() : 20;
    const auto* dirText = std::getenv ("SEARCH_BENCH_DIR");
    const juce::File catalogueFolder (juce::String (dirText != nullptr ? dirText : "/tmp/harkwell-search-bench"));
    if (! catalogueFolder.getChildFile ("db").isDirectory())
    {
        std::cout << "no catalogue in " << catalogueFolder.getFullPathName() << "/db: run search_bench first\n";
        return 1;
    }

    // Never the user's own settings or logs; the catalogue through a link.
    harkwell::bench::ControllerBenchSandbox sandboxFolders ("controllersearchbench-");
    const auto& sandbox = sandboxFolders.folder();
    sandbox.getChildFile ("appdata/data").createDirectory();
    if (symlink (catalogueFolder.getChildFile ("db").getFullPathName().toRawUTF8(), sandbox.getChildFile ("appdata/data/db").getFullPathName().toRawUTF8()) != 0
        || ResourceUtilities::getDatabaseDirectory() != sandbox.getChildFile ("appdata/data/db"))
    {
        std::cout << "cannot link the catalogue folder\n";
        return 1;
    }
    if (! sandboxFolders.start())
        return 1;

    // The catalogue is at the application's version, so no migration runs.
    const double firstServer = serverStartup ([] (mongocxx::client& client) {
        mongocxx::options::update upsert;
        upsert.upsert = true;
        client[catalogueName]["misc"].update_one (bsoncxx::from_json (R"({"version": {"$exists": true}})").view(),
                                                  bsoncxx::from_json (R"({"$set": {"version": 14, "inprogress": false}})").view(), upsert);
    });
    if (firstServer < 0)
    {
        std::cout << "the document server did not start on the catalogue\n";
        return 1;
    }

    // A first launch, not counted: it builds any index the catalogue lacks.
    {
        const auto start = juce::Time::getHighResolutionTicks();
        auto controller = launchController();
        if (! pumpUntil ([&] { return controller->getStartup().isComplete(); }, 1800))
        {
            std::cout << "the controller's start-up did not complete (database state " << controller->services().database().getInitState() << ")\n";
            return 1;
        }
        std::cout << "first launch (indexes made as needed): " << msSince (start) / 1000 << " s\n";
        quit (controller);
    }

    // 1. Launches, each between two starts of the server alone.
    std::vector<double> serverTimes, launchTimes;
    serverTimes.push_back (serverStartup());
    for (int i = 0; i < launches; ++i)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        auto controller = launchController();
        double ms = -1;
        {
            PaintWatch watch (*controller);
            if (pumpUntil ([&] { return watch.painted; }, 600))
                ms = 1000.0 * juce::Time::highResolutionTicksToSeconds (watch.paintedAt - start);
        }
        launchTimes.push_back (ms);
        std::cout << "  launch " << i + 1 << ": first results painted after " << ms << " ms (" << controller->services().searchManager().results.size()
                  << " results, load " << loadAverage() << ")\n";
        quit (controller);
        serverTimes.push_back (serverStartup());
    }
    const auto launch = percentiles (launchTimes);
    const auto server = percentiles (serverTimes);
    const bool launchMet = launch.p50 > 0 && launch.p50 <= 2500;
    std::cout << "launch to first results painted: p50 " << launch.p50 << " ms, p95 " << launch.p95 << " ms over " << launches
              << " launches (target p50 <= 2500 ms" << (launchMet ? "" : ", MISSED") << "); the server alone: p50 " << server.p50 << " ms, p95 "
              << server.p95 << " ms over " << serverTimes.size() << " starts\n";

    // 2. Return to first page painted, on one launched controller.
    auto controller = launchController();
    if (! pumpUntil ([&] { return controller->getStartup().isComplete(); }, 600))
        return 1;
    auto watching = std::make_unique<PaintWatch> (*controller);
    auto& watch = *watching;
    auto& box = controller->view().searchField().searchBox;
    box.grabKeyboardFocus();
    pumpUntil ([&] { return box.hasKeyboardFocus (true); }, 10);
    auto rawClient = controller->services().database().acquireClient (std::chrono::seconds (10));
    if (! rawClient)
        return 1;
    auto rawSounds = (**rawClient)[catalogueName]["sounds"];

    docserver::bench::CatalogueGenerator generator;
    const std::vector<std::pair<std::string, std::string>> rows = {
        { "1 common", generator.word (0) },
        { "2 common", generator.word (1) + " " + generator.word (3) },
        { "3 common", generator.word (2) + " " + generator.word (4) + " " + generator.word (5) },
        { "1 rare", generator.word (800) },
        { "2 rare", generator.word (900) + " " + generator.word (20) },
        { "3 rare", generator.word (1000) + " " + generator.word (30) + " " + generator.word (7) },
    };
    // SEARCH_BENCH_LABELS="3 common,2 rare" runs only those rows;
    // SEARCH_BENCH_MODES="quoted,thesaurus" only those modes (quoted, plain:
    // thesaurus off, thesaurus: plain with the thesaurus on).
    const auto* labelsText = std::getenv ("SEARCH_BENCH_LABELS");
    const auto labels = juce::StringArray::fromTokens (labelsText != nullptr ? labelsText : "", ",", "");
    const auto* modesText = std::getenv ("SEARCH_BENCH_MODES");
    const auto modeKeys = juce::StringArray::fromTokens (modesText != nullptr ? modesText : "", ",", "");
    std::cout << "\nReturn to first page painted (" << runs << " runs a row, in turns with the raw query; load before " << loadAverage() << ")\n";
    bool searchMet = true;
    auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); };
    for (const auto& [label, words] : rows)
    {
        if (! labels.isEmpty() && ! labels.contains (juce::String (label)))
            continue;
        juce::StringArray quotedWords;
        quotedWords.addTokens (juce::String (words), " ", {});
        for (auto& w : quotedWords)
            w = "\"" + w + "\"";
        struct Mode
        {
            const char* key;
            const char* name;
            juce::String text;
            bool thesaurus;
        };
        for (const auto& mode : { Mode { "quoted", "quoted", quotedWords.joinIntoString (" "), false },
                                  Mode { "plain", "plain, thesaurus off", juce::String (words), false },
                                  Mode { "thesaurus", "plain, thesaurus on", juce::String (words), true } })
        {
            if (! modeKeys.isEmpty() && ! modeKeys.contains (mode.key))
                continue;
            Options::getInstance()->writeBoolOption (Options::optionThesaurusEnabled, mode.thesaurus);
            settle();
            // The part after the first answer reached the listeners: the
            // application's own time between the reply and the paint.
            double lastAnswerToPaint = 0;
            auto search = [&] {
                box.setText (mode.text, true);
                box.moveCaretToEnd();
                settle();
                pumpUntil ([&] {
                    if (! box.hasKeyboardFocus (true))
                        box.grabKeyboardFocus();
                    return box.hasKeyboardFocus (true);
                },
                           10);
                const auto start = juce::Time::getHighResolutionTicks();
                if (auto* peer = controller->getPeer())
                    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
                if (! pumpUntil ([&] { return watch.painted && watch.paintedAt > start; }, 60))
                    return -1.0;
                lastAnswerToPaint = 1000.0 * juce::Time::highResolutionTicksToSeconds (watch.paintedAt - watch.answeredAt);
                return 1000.0 * juce::Time::highResolutionTicksToSeconds (watch.paintedAt - start);
            };
            // The filter the controller's own query made.
            search();
            const auto filter = LocalQueryDocument::build (controller->services().searchManager().query, LocalQueryDocument::SystemAndUser, catalogueUser,
                                                           LocalQueryDocument::Settings::fromOptions());
            std::vector<double> app, raw, tail;
            for (int i = 0; i < runs + 2; ++i)
            {
                settle();
                const double r = rawFirstBlock (rawSounds, filter.filter.view());
                settle();
                const double a = search();
                if (i >= 2)
                {
                    raw.push_back (r);
                    app.push_back (a);
                    tail.push_back (lastAnswerToPaint);
                }
            }
            const auto appStats = percentiles (app);
            const auto rawStats = percentiles (raw);
            const auto tailStats = percentiles (tail);
            const bool quoted = mode.text.startsWithChar ('"');
            const bool bounded = quoted || rawStats.p50 < 20;
            const bool met = std::find (app.begin(), app.end(), -1.0) == app.end()
                             && (bounded ? appStats.p50 <= 40 && appStats.p95 <= 80 : appStats.p50 <= rawStats.p50 + 15);
            searchMet = searchMet && met;
            std::cout << "  " << label << ", " << mode.name << ": p50 " << appStats.p50 << " ms, p95 " << appStats.p95 << " ms; raw same filter p50 "
                      << rawStats.p50 << " ms, p95 " << rawStats.p95 << " ms; answer to paint p50 " << tailStats.p50 << " ms, p95 " << tailStats.p95
                      << " ms" << (met ? "" : "  TARGET MISSED") << " (" << controller->view().resultsComponent().getNumRows()
                      << " rows)\n";
        }
    }
    Options::getInstance()->writeBoolOption (Options::optionThesaurusEnabled, true);
    std::cout << "load after: " << loadAverage() << "\n";
    rawClient.reset();
    watching.reset();
    quit (controller);

    const bool ok = launchMet && searchMet;
    std::cout << (ok ? "targets met" : "TARGET MISSED") << "\n";
    return ok ? 0 : 1;
}
