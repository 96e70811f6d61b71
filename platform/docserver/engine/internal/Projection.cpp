#include "Projection.h"

#include "BsonCompare.h"
#include "Updater.h"

#include <cstring>

namespace docserver {

std::unique_ptr<Projection> Projection::compile(const bson_t* spec, Status& st)
{
    std::unique_ptr<Projection> p(new Projection());
    if (spec == nullptr) return p;
    bson_iter_t it;
    bson_iter_init(&it, spec);
    int includes = 0, excludes = 0;
    bool idExplicit = false;
    while (bson_iter_next(&it))
    {
        const std::string path = bson_iter_key(&it);
        const bson_value_t* v = bson_iter_value(&it);
        if (path.empty() || path[0] == '$')
        {
            st = Error::make(ErrorCode::BadValue, "FieldPath field names may not start with '$'.");
            return nullptr;
        }
        bool include = true, slice = false;
        int64_t skip = 0, limit = 0;
        if (v->value_type == BSON_TYPE_DOCUMENT)
        {
            bson_iter_t m;
            bson_iter_init_from_data(&m, v->value.v_doc.data, v->value.v_doc.data_len);
            if (!bson_iter_next(&m))
            {
                st = Error::make(ErrorCode::BadValue, "An empty sub-projection is not a valid value. Found empty object at path");
                return nullptr;
            }
            const std::string op = bson_iter_key(&m);
            if (op == "$meta")
            {
                if (!BSON_ITER_HOLDS_UTF8(&m) || std::strcmp(bson_iter_utf8(&m, nullptr), "textScore") != 0)
                {
                    st = Error::make(ErrorCode::BadValue, "Unsupported argument to $meta");
                    return nullptr;
                }
                p->metaFields_.push_back(path);
                continue;
            }
            if (op == "$slice")
            {
                const bson_value_t* sv = bson_iter_value(&m);
                if (isNumber(sv->value_type)) { limit = static_cast<int64_t>(numberAsDouble(*sv)); skip = limit < 0 ? limit : 0; if (limit < 0) limit = -limit; }
                else if (sv->value_type == BSON_TYPE_ARRAY)
                {
                    bson_iter_t a;
                    bson_iter_init_from_data(&a, sv->value.v_doc.data, sv->value.v_doc.data_len);
                    if (bson_iter_next(&a)) skip = static_cast<int64_t>(numberAsDouble(*bson_iter_value(&a)));
                    if (bson_iter_next(&a)) limit = static_cast<int64_t>(numberAsDouble(*bson_iter_value(&a)));
                }
                slice = true;
            }
            else
            {
                st = Error::make(ErrorCode::BadValue, "Unsupported projection option: " + path + ": { " + op + ": ... }");
                return nullptr;
            }
        }
        else if (v->value_type == BSON_TYPE_BOOL) include = v->value.v_bool;
        else if (isNumber(v->value_type)) include = numberAsDouble(*v) != 0;
        else
        {
            st = Error::make(ErrorCode::BadValue, "Unsupported projection value for field " + path);
            return nullptr;
        }
        if (path == "_id" && !slice) { p->includeId_ = include; idExplicit = include; continue; }
        Node* n = &p->root_;
        for (auto& part : paths::split(path)) n = &n->children[part];
        if (slice)
        {
            n->hasSlice = true;
            n->sliceSkip = skip;
            n->sliceLimit = limit;
            continue;
        }
        n->leaf = true;
        if (include) ++includes;
        else ++excludes;
    }
    if (includes > 0 && excludes > 0)
    {
        st = Error::make(ErrorCode::BadValue, "Cannot do exclusion on field in inclusion projection");
        return nullptr;
    }
    // {_id: 1} alone (with $meta fields or not) is an inclusion projection
    p->inclusion_ = includes > 0 || (excludes == 0 && idExplicit);
    p->topLevel_ = p->topLevelInclusion();
    return p;
}

static void sliceArray(Value& v, int64_t skip, int64_t limit)
{
    if (!v.isArray()) return;
    auto& items = v.items();
    const int64_t n = static_cast<int64_t>(items.size());
    int64_t start = skip < 0 ? std::max<int64_t>(0, n + skip) : std::min<int64_t>(skip, n);
    int64_t end = std::min<int64_t>(n, start + limit);
    std::vector<Value> kept(items.begin() + start, items.begin() + end);
    items = std::move(kept);
}

void Projection::include(const Value& src, Value& dst, const Node& n) const
{
    for (auto& f : src.fields())
    {
        auto it = n.children.find(f.first);
        if (it == n.children.end()) continue;
        const Node& child = it->second;
        if (child.leaf || (child.children.empty() && child.hasSlice))
        {
            Value copy = f.second;
            if (child.hasSlice) sliceArray(copy, child.sliceSkip, child.sliceLimit);
            dst.fields().emplace_back(f.first, std::move(copy));
            continue;
        }
        if (f.second.isDocument())
        {
            Value sub = Value::document();
            include(f.second, sub, child);
            dst.fields().emplace_back(f.first, std::move(sub));
        }
        else if (f.second.isArray())
        {
            Value arr = Value::array();
            for (auto& e : f.second.items())
                if (e.isDocument())
                {
                    Value sub = Value::document();
                    include(e, sub, child);
                    arr.items().push_back(std::move(sub));
                }
            dst.fields().emplace_back(f.first, std::move(arr));
        }
    }
}

void Projection::exclude(Value& v, const Node& n) const
{
    auto& fields = v.fields();
    for (auto it = fields.begin(); it != fields.end();)
    {
        auto c = n.children.find(it->first);
        if (c == n.children.end()) { ++it; continue; }
        if (c->second.leaf) { it = fields.erase(it); continue; }
        if (c->second.hasSlice) sliceArray(it->second, c->second.sliceSkip, c->second.sliceLimit);
        if (it->second.isDocument()) exclude(it->second, c->second);
        else if (it->second.isArray())
            for (auto& e : it->second.items()) if (e.isDocument()) exclude(e, c->second);
        ++it;
    }
}

void Projection::applyTo(Value& doc, double textScore) const
{
    if (inclusion_)
    {
        Value out = Value::document();
        if (includeId_)
            if (const Value* id = doc.field("_id")) out.fields().emplace_back("_id", *id);
        include(doc, out, root_);
        doc = std::move(out);
    }
    else
    {
        if (!includeId_) doc.removeField("_id");
        exclude(doc, root_);
    }
    for (auto& m : metaFields_) paths::set(doc, paths::split(m), Value::dbl(textScore));
}

bool Projection::topLevelInclusion() const
{
    if (!inclusion_) return false;
    for (auto& c : root_.children)
        if (!c.second.leaf || c.second.hasSlice || !c.second.children.empty()) return false;
    for (auto& m : metaFields_)
        if (m.find('.') != std::string::npos || m == "_id" || root_.children.count(m) != 0) return false;
    return true;
}

bson_t* Projection::apply(const uint8_t* data, uint32_t len, double textScore) const
{
    if (!inclusion_ && includeId_ && root_.children.empty() && metaFields_.empty())
        return bson_new_from_data(data, len);
    if (topLevel_)
    {
        // whole top-level fields copied as they are: _id first, the others
        // in the document's order, then the scores
        bson_t* out = bson_new();
        bson_iter_t it;
        if (includeId_ && bson_iter_init_from_data(&it, data, len) && bson_iter_find(&it, "_id"))
            bson_append_iter(out, "_id", 3, &it);
        if (bson_iter_init_from_data(&it, data, len))
            while (bson_iter_next(&it))
            {
                const char* key = bson_iter_key(&it);
                if (std::strcmp(key, "_id") != 0 && root_.children.count(key) != 0)
                    bson_append_iter(out, key, static_cast<int>(bson_iter_key_len(&it)), &it);
            }
        for (auto& m : metaFields_) bson_append_double(out, m.c_str(), static_cast<int>(m.size()), textScore);
        return out;
    }
    Value doc = Value::fromData(data, len, false);
    applyTo(doc, textScore);
    return doc.toBson();
}

} // namespace docserver
