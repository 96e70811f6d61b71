#pragma once

#include "Status.h"
#include "Value.h"

#include <bson/bson.h>

#include <map>
#include <memory>
#include <string>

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
        bool leaf = false;                 // include/exclude this whole field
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

    bool inclusion_ = false;
    bool includeId_ = true;
    Node root_;
    std::vector<std::string> metaFields_;
    bool topLevel_ = false;
};

} // namespace docserver
