/*
 * Gives engine tests a throwaway engine on disk and lets them write documents, filters and
 * expected results as JSON text. SetUp makes a temporary folder and hands over to reopen, which
 * opens the engine and fills db and coll; the query helpers turn text into BSON, run it and drain
 * the cursor through ids or jsonOf. A test may call reopen again to see what survives a restart,
 * and must then drop its own copies of db and coll. TearDown closes the engine before it deletes
 * the folder.
 */
#include "EngineTestSupport.h"

#include <cstdlib>
#include <filesystem>

namespace docserver::test {

Document json(const std::string& text)
{
    bson_error_t error;
    bson_t* b = bson_new_from_json(reinterpret_cast<const uint8_t*>(text.data()), static_cast<ssize_t>(text.size()), &error);
    // A failed EXPECT does not stop the test, so the return below falls back to an empty document
    // and callers still get a valid pointer.
    EXPECT_NE(b, nullptr) << "bad JSON in test: " << text << ": " << error.message;
    return Document(b != nullptr ? b : bson_new());
}

std::string toJson(const bson_t* doc)
{
    char* s = bson_as_relaxed_extended_json(doc, nullptr);
    std::string out = s != nullptr ? s : "";
    bson_free(s);
    return out;
}

std::vector<int> ids(Cursor& cursor)
{
    std::vector<int> out;
    Document d;
    Status st;
    while (cursor.next(d, st))
    {
        bson_iter_t it;
        // A document without _id yields -1, which keeps one entry per document and so leaves
        // counts and order intact.
        if (bson_iter_init_find(&it, d.get(), "_id"))
            out.push_back(static_cast<int>(bson_iter_as_int64(&it)));
        else
            out.push_back(-1);
    }
    // next returns false both at the end and on an error; only the status tells them apart.
    EXPECT_TRUE(st.ok()) << st.message;
    return out;
}

std::vector<std::string> jsonOf(Cursor& cursor)
{
    std::vector<std::string> out;
    Document d;
    Status st;
    while (cursor.next(d, st)) out.push_back(toJson(d.get()));
    EXPECT_TRUE(st.ok()) << st.message;
    return out;
}

Document nested(const char* key, int depth)
{
    bson_t* inner = BCON_NEW(key, BCON_INT32(1));
    for (int i = 0; i < depth; ++i)
    {
        bson_t* outer = bson_new();
        // The append copies inner into outer, so inner can be destroyed at once. Depth 0 gives
        // {key: 1} and depth 2 gives {key: {key: {key: 1}}}.
        BSON_APPEND_DOCUMENT(outer, key, inner);
        bson_destroy(inner);
        inner = outer;
    }
    return Document(inner);
}

void EngineFixture::SetUp()
{
    const auto base = std::filesystem::temp_directory_path() / "docserver-engine-XXXXXX";
    std::string pattern = base.string();
    // mkdtemp writes the unique name over the six X's in place, hence the mutable string. folder
    // is set only after success, so TearDown has nothing to delete when this fails.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    reopen();
}

void EngineFixture::TearDown()
{
    engine.reset();
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

void EngineFixture::reopen()
{
    // The old engine must be gone before the same folder is opened again.
    engine.reset();
    Status st;
    engine = Engine::open(folder, st);
    ASSERT_TRUE(engine) << st.message;
    db = engine->getDatabase("test", true);
    coll = db->getCollection("c", true, st);
    ASSERT_TRUE(st.ok()) << st.message;
    ASSERT_NE(coll, nullptr);
}

void EngineFixture::updateAll(const std::string& filter, const std::string& update)
{
    Document q = json(filter), u = json(update);
    UpdateSpec spec;
    // The spec holds plain pointers into q and u, so both documents have to outlive the update
    // call. The find helpers follow the same rule.
    spec.q = q.get();
    spec.u = u.get();
    spec.multi = true;
    UpdateResult r;
    ASSERT_TRUE(coll->update(spec, r).ok());
}

int64_t EngineFixture::removeWhere(const std::string& filter, bool multi)
{
    Document q = json(filter);
    int64_t deleted = 0;
    Status st = coll->remove(q.get(), multi, deleted);
    EXPECT_TRUE(st.ok()) << st.message;
    return deleted;
}

void EngineFixture::insertAll(const std::vector<std::string>& docs, Collection* into)
{
    for (auto& d : docs)
    {
        Document doc = json(d);
        Status st = (into != nullptr ? into : coll)->insert(doc.get(), nullptr);
        ASSERT_TRUE(st.ok()) << st.message << " for " << d;
    }
}

std::vector<int> EngineFixture::findIds(const std::string& filter, const std::string& sort, int64_t skip, int64_t limit)
{
    Document f = json(filter), s = json(sort);
    FindOptions o;
    o.filter = f.get();
    o.sort = s.get();
    o.skip = skip;
    o.limit = limit;
    Status st;
    auto c = coll->find(o, st);
    EXPECT_TRUE(c) << st.message << " for " << filter;
    if (!c) return {};
    return ids(*c);
}

std::vector<std::string> EngineFixture::findJson(const std::string& filter, const std::string& projection, const std::string& sort,
                                                 Collection* in)
{
    Document f = json(filter), p = json(projection), s = json(sort);
    FindOptions o;
    o.filter = f.get();
    o.projection = p.get();
    o.sort = s.get();
    Status st;
    auto c = (in != nullptr ? in : coll)->find(o, st);
    EXPECT_TRUE(c) << st.message << " for " << filter;
    if (!c) return {};
    return jsonOf(*c);
}

Status EngineFixture::findStatus(const std::string& filter, const std::string& sort, const std::string& projection)
{
    Document f = json(filter), s = json(sort), p = json(projection);
    FindOptions o;
    o.filter = f.get();
    o.sort = s.get();
    o.projection = p.get();
    Status st;
    auto c = coll->find(o, st);
    // Some errors show up only while documents are being read, so the cursor is drained and st
    // ends up with the first failure from either stage.
    if (c && st.ok())
    {
        Document d;
        while (c->next(d, st)) {}
    }
    return st;
}

std::string EngineFixture::onlyDocument(const std::string& filter)
{
    auto all = findJson(filter);
    EXPECT_EQ(all.size(), 1u) << filter;
    return all.empty() ? std::string() : all[0];
}

std::vector<std::string> EngineFixture::aggregate(const std::string& pipeline, Status* statusOut, const std::string& collection)
{
    // JSON text is parsed into a document, so the pipeline array is wrapped in a field p and then
    // viewed in place. arr points into p's buffer without copying, so p must stay alive while arr
    // is in use.
    Document p = json("{\"p\": " + pipeline + "}");
    bson_iter_t it;
    bson_iter_init_find(&it, p.get(), "p");
    uint32_t len;
    const uint8_t* data;
    bson_iter_array(&it, &len, &data);
    bson_t arr;
    bson_init_static(&arr, data, len);
    Status st;
    auto c = engine->aggregate("test", collection, &arr, st);
    // The caller gets the status of starting the pipeline; an error while reading the results
    // still fails the test inside jsonOf.
    if (statusOut != nullptr)
        *statusOut = st;
    else
        EXPECT_TRUE(st.ok()) << st.message << " for " << pipeline;
    if (!c) return {};
    return jsonOf(*c);
}

} // namespace docserver::test
