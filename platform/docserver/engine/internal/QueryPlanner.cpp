#include "QueryPlanner.h"

#include "BsonCompare.h"

#include <algorithm>
#include <climits>

namespace docserver {

namespace {

bool usableEqualityOperand(const bson_value_t& v)
{
    switch (v.value_type)
    {
        case BSON_TYPE_NULL:
        case BSON_TYPE_UNDEFINED:
        case BSON_TYPE_ARRAY:
        case BSON_TYPE_REGEX:
        case BSON_TYPE_EOD:
        case BSON_TYPE_MINKEY:
        case BSON_TYPE_MAXKEY:
            return false;
        default:
            return true;
    }
}

/** The number of values of a $in that an index can look up, 0 when one
    of them cannot be (null, regex, array). */
size_t usableInValues(const bson_value_t& v)
{
    bson_iter_t it;
    if (!bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len)) return 0;
    size_t n = 0;
    while (bson_iter_next(&it))
    {
        if (!usableEqualityOperand(*bson_iter_value(&it))) return 0;
        ++n;
    }
    return n;
}

bool isRangeOp(Matcher::Op op)
{
    return op == Matcher::Op::Gt || op == Matcher::Op::Gte || op == Matcher::Op::Lt || op == Matcher::Op::Lte;
}

/** Rowids sorted, each once. */
void sortUnique(std::vector<int64_t>& rowids)
{
    std::sort(rowids.begin(), rowids.end());
    rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
}

} // namespace

std::string QueryPlan::summary() const
{
    if (all) return "COLLSCAN";
    std::string s;
    for (auto& name : indexes) s += (s.empty() ? "" : ", ") + std::string("IXSCAN ") + name;
    return perClause ? "OR(" + s + ")" : s;
}

/** One way through one index. */
struct QueryPlanner::Path
{
    enum class Kind
    {
        Prefix,
        In,
        Range,
        Regex
    };
    const Index* index = nullptr;
    size_t position = 0; // of index in the planner's indexes
    Kind kind = Kind::Prefix;
    std::vector<BoundValue> prefix;      // Prefix: equal values of the first fields
    const Matcher::Node* node = nullptr; // In, Regex
    const bson_value_t* low = nullptr;   // Range
    const bson_value_t* high = nullptr;
    bool lowInclusive = false, highInclusive = false;
    bool uniqueHit = false; // a unique index with every field bound by equality
    double estimate = 0;    // entries expected, from the index's statistics

    /** Feeds the rowids found to fn until it returns false. */
    void scan(const std::function<bool(int64_t)>& fn) const
    {
        switch (kind)
        {
            case Kind::Prefix: index->scanPrefix(prefix, fn); break;
            case Kind::In:
            {
                bool more = true;
                auto guarded = [&](int64_t rowid) { return more = fn(rowid); };
                bson_iter_t it;
                bson_iter_init_from_data(&it, node->operand.value.v_doc.data, node->operand.value.v_doc.data_len);
                while (more && bson_iter_next(&it)) index->scanPrefix({BoundValue{bson_iter_value(&it)}}, guarded);
                break;
            }
            case Kind::Regex:
            {
                // every string that starts with the literal prefix
                const std::string& prefixText = node->regex->literalPrefix();
                std::string upper = prefixText;
                while (!upper.empty() && static_cast<unsigned char>(upper.back()) == 0xFF) upper.pop_back();
                bson_value_t lowValue, highValue;
                lowValue.value_type = BSON_TYPE_UTF8;
                lowValue.value.v_utf8.str = const_cast<char*>(prefixText.c_str());
                lowValue.value.v_utf8.len = static_cast<uint32_t>(prefixText.size());
                if (upper.empty())
                {
                    index->scanRange(&lowValue, true, nullptr, false, fn);
                    break;
                }
                upper.back() = static_cast<char>(static_cast<unsigned char>(upper.back()) + 1);
                highValue.value_type = BSON_TYPE_UTF8;
                highValue.value.v_utf8.str = const_cast<char*>(upper.c_str());
                highValue.value.v_utf8.len = static_cast<uint32_t>(upper.size());
                index->scanRange(&lowValue, true, &highValue, false, fn);
                break;
            }
            case Kind::Range: index->scanRange(low, lowInclusive, high, highInclusive, fn); break;
        }
    }
};

std::vector<QueryPlanner::Path> QueryPlanner::accesses(const std::vector<const Matcher::Node*>& conjuncts) const
{
    std::vector<Path> out;
    out.reserve(indexes_.size() + conjuncts.size());
    for (size_t position = 0; position < indexes_.size(); ++position)
    {
        const Index* ix = indexes_[position].get();
        if (ix->isText() || ix->fields().empty() || ix->sparse()) continue;

        // equality on the first fields, as many as the filter binds
        Path prefix;
        prefix.index = ix;
        prefix.position = position;
        for (auto& field : ix->fields())
        {
            const bson_value_t* bound = nullptr;
            for (const Matcher::Node* n : conjuncts)
                if (n->op == Matcher::Op::Eq && n->path == field.path && usableEqualityOperand(n->operand))
                {
                    bound = &n->operand;
                    break;
                }
            if (bound == nullptr) break;
            prefix.prefix.push_back(BoundValue{bound});
        }
        if (!prefix.prefix.empty())
        {
            prefix.uniqueHit = ix->unique() && prefix.prefix.size() == ix->fields().size();
            out.push_back(std::move(prefix));
        }

        // $in, a range or a regex prefix on the first field
        const std::string& first = ix->fields()[0].path;
        bool rangeTaken = false;
        for (const Matcher::Node* n : conjuncts)
        {
            if (n->path != first) continue;
            Path p;
            p.index = ix;
            p.position = position;
            p.node = n;
            if (n->op == Matcher::Op::In && usableInValues(n->operand) > 0)
                p.kind = Path::Kind::In;
            else if (n->op == Matcher::Op::Regex && n->regex->hasLiteralPrefix() && !n->regex->literalPrefix().empty())
                p.kind = Path::Kind::Regex;
            else if (isRangeOp(n->op) && !rangeTaken && usableEqualityOperand(n->operand) && n->operand.value_type != BSON_TYPE_DOCUMENT)
            {
                // every bound on this field of the same type makes one range
                // (on a multikey index, the bounds could hold for different
                // elements of one array: estimate() drops the range there)
                rangeTaken = true;
                p.kind = Path::Kind::Range;
                const int rank = canonicalTypeRank(n->operand.value_type);
                for (const Matcher::Node* b : conjuncts)
                {
                    if (b->path != first || !isRangeOp(b->op) || canonicalTypeRank(b->operand.value_type) != rank) continue;
                    if (b->op == Matcher::Op::Gt || b->op == Matcher::Op::Gte)
                    {
                        if (p.low == nullptr || compareValues(b->operand, *p.low) > 0)
                        {
                            p.low = &b->operand;
                            p.lowInclusive = b->op == Matcher::Op::Gte;
                        }
                    }
                    else if (p.high == nullptr || compareValues(b->operand, *p.high) < 0)
                    {
                        p.high = &b->operand;
                        p.highInclusive = b->op == Matcher::Op::Lte;
                    }
                }
            }
            else
                continue;
            out.push_back(std::move(p));
        }
    }
    return out;
}

void QueryPlanner::estimate(std::vector<Path>& paths) const
{
    size_t kept = 0;
    for (size_t i = 0; i < paths.size(); ++i)
    {
        Path& p = paths[i];
        const Index* ix = indexes_[p.position].get();
        p.index = ix;
        if (p.kind == Path::Kind::Range && ix->multikey()) continue;
        const double entries = static_cast<double>(ix->entryCount());
        const double perValue = entries / static_cast<double>(std::max<size_t>(1, ix->distinctFirstValues()));
        switch (p.kind)
        {
            case Path::Kind::Prefix: p.estimate = p.uniqueHit ? 1 : perValue; break;
            case Path::Kind::In: p.estimate = perValue * static_cast<double>(usableInValues(p.node->operand)); break;
            case Path::Kind::Range:
            case Path::Kind::Regex: p.estimate = entries / 3; break;
        }
        if (kept != i) paths[kept] = std::move(p);
        ++kept;
    }
    paths.resize(kept);
}

bool QueryPlanner::choose(std::vector<Path>& paths, size_t limit, std::vector<int64_t>& rowids, std::string& indexName) const
{
    if (paths.empty() || limit == 0) return false;

    auto collect = [](const Path& p, size_t cap, std::vector<int64_t>& found) {
        // true when the path found fewer than cap entries (all of them in found)
        found.clear();
        // a value with more entries than the cap is told by counting its
        // leaves, without reading its rowids
        if (p.kind == Path::Kind::Prefix && p.index->countPrefix(p.prefix, cap) >= cap) return false;
        if (p.kind == Path::Kind::In)
        {
            size_t total = 0;
            bson_iter_t it;
            bson_iter_init_from_data(&it, p.node->operand.value.v_doc.data, p.node->operand.value.v_doc.data_len);
            while (total < cap && bson_iter_next(&it)) total += p.index->countPrefix({BoundValue{bson_iter_value(&it)}}, cap - total);
            if (total >= cap) return false;
        }
        struct Gathering
        {
            std::vector<int64_t>& found;
            size_t cap;
            bool complete;
        } g{found, cap, true};
        // (one pointer captured: the callback needs no allocation of its own)
        p.scan([gathering = &g](int64_t rowid) {
            if (gathering->found.size() >= gathering->cap)
            {
                gathering->complete = false;
                return false;
            }
            gathering->found.push_back(rowid);
            return true;
        });
        return g.complete;
    };

    for (const Path& p : paths)
    {
        if (!p.uniqueHit) continue;
        std::vector<int64_t> found;
        if (collect(p, limit, found) && found.size() < limit)
        {
            sortUnique(found);
            rowids = std::move(found);
            indexName = p.index->name();
            return true;
        }
        break;
    }

    // fewest expected first; of those, the one that binds more fields, then
    // the one with smaller keys
    const auto before = [](const Path& a, const Path& b) {
        if (a.estimate != b.estimate) return a.estimate < b.estimate;
        if (a.prefix.size() != b.prefix.size()) return a.prefix.size() > b.prefix.size();
        return a.index->fields().size() < b.index->fields().size();
    };
    // a handful of candidates: sorted in place, stably, without the buffer
    // std::stable_sort allocates for every statement
    for (size_t i = 1; i < paths.size(); ++i)
        for (size_t j = i; j > 0 && before(paths[j], paths[j - 1]); --j) std::swap(paths[j], paths[j - 1]);
    std::vector<int64_t> found, best;
    const Path* winner = nullptr;
    size_t cap = std::min<size_t>(16, limit);
    for (;;)
    {
        size_t bound = limit; // what the winner so far found
        for (const Path& p : paths)
        {
            const size_t roundCap = std::min(cap, bound);
            if (collect(p, roundCap, found) && found.size() < bound)
            {
                bound = found.size();
                best.swap(found);
                winner = &p;
                // no other index can do better than one document by more
                // than that document's check costs; each would still cost
                // a search of its own
                if (bound <= 1) break;
            }
        }
        if (winner != nullptr) break;
        if (cap >= limit) return false;
        cap = limit / 8 < cap ? limit : cap * 8;
    }
    sortUnique(best);
    rowids = std::move(best);
    indexName = winner->index->name();
    return true;
}

/** The accesses of the top-level conjuncts, then those of each clause of
    each top-level $or, in the conjuncts' order. */
class QueryPlanner::Prepared
{
public:
    std::vector<std::vector<Path>> sets;
};

namespace {

/** Calls fn(conjuncts) for the top-level conjuncts, then for each clause of
    each top-level $or, in the order Prepared keeps them. */
template <typename Fn>
void forEachConjunctSet(const Matcher& m, Fn&& fn)
{
    fn(m.conjuncts());
    for (const Matcher::Node* n : m.conjuncts())
    {
        if (n->op != Matcher::Op::Or || n->children.empty()) continue;
        const auto* clauses = m.clauseConjuncts(*n);
        for (size_t i = 0; i < n->children.size(); ++i)
        {
            if (clauses != nullptr)
                fn((*clauses)[i]);
            else
                fn(Matcher::conjunctsOf(*n->children[i]));
        }
    }
}

} // namespace

std::shared_ptr<QueryPlanner::Prepared> QueryPlanner::prepare(const Matcher& m) const
{
    auto prepared = std::make_shared<Prepared>();
    forEachConjunctSet(m, [&](const std::vector<const Matcher::Node*>& conjuncts) { prepared->sets.push_back(accesses(conjuncts)); });
    return prepared;
}

uint64_t QueryPlanner::indexesRead(const Prepared& prepared)
{
    uint64_t read = 0;
    for (const auto& set : prepared.sets)
        for (const Path& p : set)
        {
            if (p.position >= 64) return ~uint64_t{0};
            read |= uint64_t{1} << p.position;
        }
    return read;
}

QueryPlan QueryPlanner::plan(const Matcher& m, Prepared* prepared, size_t bound) const
{
    // the accesses of each set of conjuncts, in forEachConjunctSet's order
    size_t nextSet = 0;
    std::vector<Path> own;
    const auto pathsFor = [&](const std::vector<const Matcher::Node*>& conjuncts) -> std::vector<Path>& {
        std::vector<Path>& paths = prepared != nullptr && nextSet < prepared->sets.size() ? prepared->sets[nextSet] : (own = accesses(conjuncts));
        ++nextSet;
        estimate(paths);
        return paths;
    };

    QueryPlan result;
    const auto& conjuncts = m.conjuncts();
    // an index plan finds fewer than this, at most half of the documents:
    // past that a scan in slot order reads the same documents in the same
    // order, and its first batch is ready long before the index's rowids
    // are gathered and sorted
    size_t best = std::min(bound, documents_ == SIZE_MAX ? SIZE_MAX : documents_ / 2 + 1);
    std::string name;
    if (choose(pathsFor(conjuncts), best, result.rowids, name))
    {
        result.all = false;
        result.indexes = {name};
        best = result.rowids.size();
    }

    // a top-level $or: each clause through its own index, when every clause
    // has one and they find fewer together than the rest of the filter
    for (const Matcher::Node* n : conjuncts)
    {
        if (n->op != Matcher::Op::Or || n->children.empty()) continue;
        std::vector<int64_t> all, clause;
        std::vector<std::string> names;
        size_t total = 0;
        bool usable = true;
        const auto* clauses = m.clauseConjuncts(*n);
        const size_t setOfFirstClause = nextSet;
        for (size_t i = 0; i < n->children.size(); ++i)
        {
            std::vector<const Matcher::Node*> clauseOwn;
            const auto& clauseConjuncts = clauses != nullptr ? (*clauses)[i] : (clauseOwn = Matcher::conjunctsOf(*n->children[i]));
            if (total >= best || !choose(pathsFor(clauseConjuncts), best - total, clause, name))
            {
                usable = false;
                break;
            }
            total += clause.size();
            all.insert(all.end(), clause.begin(), clause.end());
            names.push_back(name);
        }
        // the next $or's sets follow this one's, whether or not every clause was read
        nextSet = setOfFirstClause + n->children.size();
        if (!usable || total >= best) continue;
        sortUnique(all);
        result.all = false;
        result.perClause = true;
        result.rowids = std::move(all);
        result.indexes = std::move(names);
        best = total;
    }
    return result;
}

} // namespace docserver
