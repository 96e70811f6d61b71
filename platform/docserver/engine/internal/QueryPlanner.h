#pragma once

#include "Index.h"
#include "Matcher.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace docserver {

/** Where a filter's candidate documents come from: every document, or the
    rowids one index finds (one index per clause of a top-level $or, whose
    union is taken). */
struct QueryPlan
{
    bool all = true;
    std::vector<int64_t> rowids;      // sorted and unique when !all
    std::vector<std::string> indexes; // the indexes read (one per $or clause)
    bool perClause = false;           // the union of a $or's clauses

    /** "COLLSCAN", "IXSCAN filePath_1" or "OR(IXSCAN a, IXSCAN b)". */
    std::string summary() const;
};

/** Chooses how to find the documents of a filter (without $text) by
    selectivity, never by the filter's order. Every index bound by the
    filter's conjuncts is a candidate: equality on a prefix of its fields,
    or $in, a range or a regex with a literal prefix on its first field. A
    unique index whose every field is bound by equality finds at most one
    document and wins outright; the other candidates race: each counts its
    entries up to a cap that grows until one stays under it, so the winner
    is the one that finds fewest and no candidate reads much more than the
    winner does. The indexes' distinct-value counts order the race and
    break its ties; a candidate that finds at most one document ends it. A
    top-level $or is read clause by clause, each through
    its own best index, when every clause has one and their sum is smaller
    than what the rest of the filter finds. An index plan must find at most
    half of the collection's documents: one that would find more is given up
    as soon as it passes that bound and the filter is read by a scan, which
    gives the same documents in the same (rowid) order without reading and
    sorting the rowids first. */
class QueryPlanner
{
public:
    /** documents: how many live documents the collection holds (bounds an
        index plan); SIZE_MAX leaves index plans unbounded. */
    explicit QueryPlanner(const std::vector<std::unique_ptr<Index>>& indexes, size_t documents = SIZE_MAX)
        : indexes_(indexes), documents_(documents) {}

    /** The index accesses a filter allows, worked out from the index
        definitions alone (no entry is read): they can be made ahead, on
        another thread, from copies of the definitions. Holds pointers into
        the matcher, which must outlive it. */
    class Prepared;
    std::shared_ptr<Prepared> prepare(const Matcher& m) const;
    /** The places (bits, from the first index) of the indexes a plan made
        with prepared may read; every bit when one is past the 64th. */
    static uint64_t indexesRead(const Prepared& prepared);

    /** prepared: made by prepare() for m from definitions equal to this
        planner's indexes, in the same order; used up by this call (one
        plan each). bound: an index plan must find fewer rowids than this
        (the candidates another access already has). */
    QueryPlan plan(const Matcher& m, Prepared* prepared = nullptr, size_t bound = SIZE_MAX) const;

private:
    struct Path;
    /** Every index access the conjuncts allow, by the definitions only:
        Path::position names each one's index; no estimates yet. */
    std::vector<Path> accesses(const std::vector<const Matcher::Node*>& conjuncts) const;
    /** Points the accesses at this planner's indexes and estimates each
        from their statistics (dropping a range on an index that became
        multikey). */
    void estimate(std::vector<Path>& paths) const;
    /** The access that finds fewest rowids (sorted, unique, in rowids)
        when it finds fewer than limit; false otherwise. Reorders paths. */
    bool choose(std::vector<Path>& paths, size_t limit, std::vector<int64_t>& rowids, std::string& indexName) const;

    const std::vector<std::unique_ptr<Index>>& indexes_;
    size_t documents_;
};

} // namespace docserver
