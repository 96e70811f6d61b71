// The text index's search for the best k alone, in process (no wire, no
// documents' slots): the generated catalogue's searchable texts in a
// TextIndex, then docserver_bench's searches of 1, 2 and 3 of the
// generator's 150 commonest words (the same words, drawn by the same seed),
// first 50 by score. Prints each length's p50/p95 over the searches (each
// search's time the median of DOCSERVER_TEXT_BENCH_REPEATS runs, default 5)
// and, with DOCSERVER_TEXT_BENCH_EACH=1, every search's time beside what it
// read (the text index's counters, compiled in only here). With
// DOCSERVER_TEXT_BENCH_CHECK=1 each search's hits are compared with the
// whole search's first k sorted (a mismatch is printed and the run fails).
// DOCSERVER_TEXT_BENCH_SEARCH="a b c" runs only that search.
// DOCSERVER_BENCH_N sets the number of documents (default 1,000,000),
// DOCSERVER_BENCH_TEXT_QUERIES the searches of each length (default 40).

#include "CatalogueGenerator.h"
#define DOCSERVER_TEXT_STATS 1
#include "TextIndex.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace docserver;
using Clock = std::chrono::steady_clock;

namespace {
long envOr(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr ? std::atol(v) : fallback;
}
} // namespace

int main()
{
    const long n = envOr("DOCSERVER_BENCH_N", 1000000);
    const int queries = static_cast<int>(std::max(1L, envOr("DOCSERVER_BENCH_TEXT_QUERIES", 40)));
    const int repeats = static_cast<int>(std::max(1L, envOr("DOCSERVER_TEXT_BENCH_REPEATS", 5)));
    const bool each = envOr("DOCSERVER_TEXT_BENCH_EACH", 0) != 0;
    const bool check = envOr("DOCSERVER_TEXT_BENCH_CHECK", 0) != 0;
    const char* only = std::getenv("DOCSERVER_TEXT_BENCH_SEARCH");

    bench::CatalogueGenerator generator;
    TextIndex index({{"searchable", 1.0}});
    const auto fillStart = Clock::now();
    constexpr long batch = 50000;
    for (long from = 0; from < n; from += batch)
    {
        std::vector<std::vector<uint8_t>> bytes;
        std::vector<IndexedDoc> docs;
        for (long i = from; i < std::min(n, from + batch); ++i)
        {
            bson_t doc, text;
            bson_init(&doc);
            const std::string searchable = generator.make(i, &doc);
            bson_destroy(&doc);
            bson_init(&text);
            BSON_APPEND_UTF8(&text, "searchable", searchable.c_str());
            bytes.emplace_back(bson_get_data(&text), bson_get_data(&text) + text.len);
            bson_destroy(&text);
        }
        for (size_t i = 0; i < bytes.size(); ++i)
            docs.push_back({from + static_cast<int64_t>(i) + 1, 0, bytes[i].data(), static_cast<uint32_t>(bytes[i].size())});
        std::vector<uint32_t> postings;
        index.addDocuments(docs, 3, postings);
    }
    std::printf("%ld documents indexed in %.1f s, postings %.0f MB\n", n,
                std::chrono::duration<double>(Clock::now() - fillStart).count(), static_cast<double>(index.memoryBytes()) / 1e6);

    const auto isCurrent = [](int64_t, uint32_t version) { return version == 0; };
    std::mt19937_64 pick(7);
    bool allSame = true;
    for (int terms = 1; terms <= 3; ++terms)
    {
        std::vector<double> times;
        for (int q = 0; q < queries; ++q)
        {
            std::string search;
            for (int t = 0; t < terms; ++t)
                search += (t > 0 ? " " : "") + generator.word(pick() % 150);
            if (only != nullptr && search != only)
                continue;
            const TextQuery query = TextQuery::parse(search);
            std::vector<double> runs;
            std::vector<TextIndex::Hit> best;
            for (int r = 0; r < repeats; ++r)
            {
                const auto start = Clock::now();
                index.searchBest(query, 50, isCurrent, best);
                runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            std::sort(runs.begin(), runs.end());
            times.push_back(runs[runs.size() / 2]);
            textStats() = {};
            index.searchBest(query, 50, isCurrent, best);
            if (each)
                std::printf("  %d term(s) %-32s %8.3f ms  decoded %8zu  looked at %7zu  50th %.6f  driven %zu pivots %zu initial %zu %s\n", terms, search.c_str(), runs[runs.size() / 2],
                            textStats().decoded, textStats().taken, best.empty() ? 0.0 : best.back().score, textStats().driven, textStats().pivots, textStats().initial, textStats().info.c_str());
            if (check)
            {
                std::vector<TextIndex::Hit> whole;
                index.search(
                    query, isCurrent, [](int64_t) {}, whole);
                std::sort(whole.begin(), whole.end(), &TextIndex::better);
                whole.resize(std::min<size_t>(whole.size(), 50));
                bool same = whole.size() == best.size();
                for (size_t i = 0; same && i < whole.size(); ++i)
                    same = whole[i].rowid == best[i].rowid && whole[i].score == best[i].score;
                if (!same)
                {
                    std::printf("  MISMATCH: %s\n", search.c_str());
                    allSame = false;
                }
            }
        }
        if (times.empty())
            continue;
        std::sort(times.begin(), times.end());
        const auto at = [&times](double p) { return times[std::min(times.size() - 1, static_cast<size_t>(p * static_cast<double>(times.size())))]; };
        std::printf("searchBest %d term(s), first 50: p50/p95 %.3f / %.3f ms\n", terms, at(0.5), at(0.95));
    }
    if (check)
        std::printf("%s\n", allSame ? "every search gave the whole search's first 50" : "MISMATCHES");
    return allSame ? 0 : 1;
}
