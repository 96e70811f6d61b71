#pragma once

#include "Status.h"
#include "Value.h"

#include <bson/bson.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace docserver {

/** A find projection: inclusion ({a: 1}) or exclusion ({a: 0}) of dotted
    paths, _id included unless excluded, {$meta: "textScore"} fields and
    {$slice: n | [skip, n]} on arrays. */
class Projection
{
public:
    static std::unique_ptr<Projection> compile(const bson_t* spec, Status& st);

    bool needsTextScore() const { return !metaFields_.empty(); }
    /** The projected document (caller destroys). */
    bson_t* apply(const uint8_t* data, uint32_t len, double textScore) const;
    void applyTo(Value& doc, double textScore) const;

private:
    struct Node
    {
        bool leaf = false; // include/exclude this whole field
        bool hasSlice = false;
        int64_t sliceSkip = 0, sliceLimit = 0;
        std::map<std::string, Node> children;
    };
    Projection() = default;
    void include(const Value& src, Value& dst, const Node& n) const;
    void exclude(Value& v, const Node& n) const;
    /** Whether this includes whole top-level fields only (and scores
        under names of their own), so documents need not be parsed. */
    bool topLevelInclusion() const;
    /** A top-level inclusion's document put together from the elements'
        bytes as they lie (one pass, one copy); nullptr when the bytes hold
        something the walk leaves to libbson, for the iterator's way. */
    bson_t* applyTopLevel(const uint8_t* data, uint32_t len, double textScore) const;

    bool inclusion_ = false;
    bool includeId_ = true;
    Node root_;
    std::vector<std::string> metaFields_;
    bool topLevel_ = false;
    std::vector<std::string> topNames_; // a top-level inclusion's field names, shortest first
    /** Where the names of n bytes (n < 64) start in topNames_, and where
        the longer ones start (at [64]). */
    uint8_t namesOfLength_[66] = {};
};

} // namespace docserver
