// Queue documents of the restartable bulk jobs, without a server.

#include "DatabaseThreadJobManager.h"
#include <MarlDatabaseTestAccess.h>
#include "TokenFillJob.h"
#include "DatabaseTestSupport.h"

#include <gtest/gtest.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;
using namespace DatabaseThreadJob;

TEST (JobDocuments, SaveDocumentFieldsInOrder)
{
    MarlDatabase db;
    MarlDatabaseTestAccess::account (db).getUserId = [] { return juce::String ("userA"); };
    DatabaseThreadJobManager manager (nullptr, &db);
    // A manager made with a null first argument is enough here, as the test builds jobs and
    // documents but runs nothing.
    auto update = manager.createUpdateManyAsyncJob ("sounds",
                                                    make_document (kvp ("userLib", make_document (kvp ("$in", make_array ("c1"))))),
                                                    make_document (kvp ("$pull", make_document (kvp ("userLib", "c1")))));
    update->batchSize = 1000;
    // 32 lowercase hex digits without dashes.
    EXPECT_EQ (update->uuid.size(), 32u);
    EXPECT_EQ (juce::String (update->uuid).containsOnly ("0123456789abcdef"), true);

    auto doc = update->createSaveDoc();
    std::vector<std::string> keys;
    for (const auto& e : doc.view())
        keys.emplace_back (e.key());
    // The order is compared too, since BSON keeps fields as they were appended.
    EXPECT_EQ (keys, (std::vector<std::string> { "uuid", "mongoCollectionName", "userId", "type", "filter", "update", "batchSize", "upsert" }));
    // Comes from the getUserId hook set at the top; the job itself is never given a user.
    EXPECT_EQ (doc["userId"].get_string(), "userA");
    EXPECT_EQ (doc["type"].get_string(), "update");
    EXPECT_EQ (doc["batchSize"].type(), bsoncxx::type::k_int32);
    // Nothing set upsert, so this is its default. The round trip test below relies on it, using
    // true to prove that the field is really loaded.
    EXPECT_FALSE (doc["upsert"].get_bool());

    DeleteManyAsyncJob del (nullptr, &db, "sounds", make_document (kvp ("userLib", make_document (kvp ("$size", 0)))));
    del.batchSize = 1000;
    auto delDoc = del.createSaveDoc();
    keys.clear();
    for (const auto& e : delDoc.view())
        keys.emplace_back (e.key());
    // A delete has no use for update and upsert, so its document holds six fields instead of
    // eight.
    EXPECT_EQ (keys, (std::vector<std::string> { "uuid", "mongoCollectionName", "userId", "type", "filter", "batchSize" }));
    EXPECT_NE (del.uuid, update->uuid);
}

TEST (JobDocuments, LoadRoundTripAndTypeCheck)
{
    MarlDatabase db;
    DatabaseThreadJobManager manager (nullptr, &db);
    auto original = manager.createUpdateManyAsyncJob ("sounds",
                                                      make_document (kvp ("a", 1)),
                                                      make_document (kvp ("$set", make_document (kvp ("b", 2)))));
    original->batchSize = 77;
    original->upsert = true;
    const auto saved = original->createSaveDoc();

    UpdateManyAsyncJob reloaded;
    // The empty job takes over all the stored values, its new uuid included, so after a restart it
    // stands for the same queue entry and not for a second one.
    EXPECT_TRUE (reloaded.loadFromSaveDoc (saved.view()));
    EXPECT_EQ (reloaded.uuid, original->uuid);
    EXPECT_EQ (reloaded.mongoCollectionName, "sounds");
    EXPECT_EQ (reloaded.filter.view(), original->filter.view());
    EXPECT_EQ (reloaded.update.view(), original->update.view());
    EXPECT_EQ (reloaded.batchSize, 77);
    EXPECT_TRUE (reloaded.upsert);

    DeleteManyAsyncJob wrongType;
    // Kept to show that the type is checked before anything is taken over: a delete job refuses an
    // "update" document and stays as it was, uuid included.
    const auto before = wrongType.uuid;
    EXPECT_FALSE (wrongType.loadFromSaveDoc (saved.view()));
    EXPECT_EQ (wrongType.uuid, before);

    // Fields of the wrong BSON type keep the current values.
    UpdateManyAsyncJob partial;
    partial.batchSize = 5;
    // Only the type has to match for the load to succeed; uuid and filter may be absent. The batch
    // size 2.5 is a double, so 5 stays, and the upsert value 1 is an integer rather than a bool,
    // so false stays.
    EXPECT_TRUE (partial.loadFromSaveDoc (make_document (kvp ("type", "update"), kvp ("batchSize", 2.5), kvp ("upsert", 1)).view()));
    EXPECT_EQ (partial.batchSize, 5);
    EXPECT_FALSE (partial.upsert);
}

// A stored document must pass this check on its collection, type, filter and update before it
// counts as a known job.
TEST (JobDocuments, OnlyKnownShapesOnSoundsAreRun)
{
    const auto filter = make_document (kvp ("userLib", make_document (kvp ("$size", 0))));
    const auto pull = make_document (kvp ("$pull", make_document (kvp ("userLib", "c"))));
    struct Case
    {
        const char* what;
        bsoncxx::document::value doc;
        bool known;
    };
    // The rejected rows mostly differ from an accepted one in a single point, so a failure names
    // the rule that broke. The empty filter matters most: MongoDB matches every document with it,
    // so such a delete would clear the collection. The replacement update has no $ operator, so it
    // describes a whole new document instead of a change.
    const Case cases[] = {
        { "delete on sounds", make_document (kvp ("mongoCollectionName", "sounds"), kvp ("type", "delete"), kvp ("filter", filter)), true },
        { "update on sounds", make_document (kvp ("mongoCollectionName", "sounds"), kvp ("type", "update"), kvp ("filter", filter), kvp ("update", pull)), true },
        { "other collection", make_document (kvp ("mongoCollectionName", "system"), kvp ("type", "delete"), kvp ("filter", filter)), false },
        { "no collection", make_document (kvp ("type", "delete"), kvp ("filter", filter)), false },
        { "unknown type", make_document (kvp ("mongoCollectionName", "sounds"), kvp ("type", "drop"), kvp ("filter", filter)), false },
        { "type not text", make_document (kvp ("mongoCollectionName", "sounds"), kvp ("type", 1), kvp ("filter", filter)), false },
        { "empty filter", make_document (kvp ("mongoCollectionName", "sounds"), kvp ("type", "delete"), kvp ("filter", make_document())), false },
        { "no filter", make_document (kvp ("mongoCollectionName", "sounds"), kvp ("type", "delete")), false },
        { "replacement update", make_document (kvp ("mongoCollectionName", "sounds"), kvp ("type", "update"), kvp ("filter", filter), kvp ("update", make_document (kvp ("x", 1)))), false },
        { "no update", make_document (kvp ("mongoCollectionName", "sounds"), kvp ("type", "update"), kvp ("filter", filter)), false },
        { "completion words to fill", make_document (kvp ("mongoCollectionName", "sounds"), kvp ("type", "fillSearchableTokens"), kvp ("filter", TokenFillJob::missingTokensFilter()), kvp ("update", make_document (kvp ("$set", make_document (kvp ("searchableTokens", make_array())))))),
          true },
    };
    // The row's text is printed on failure, as the loop would otherwise not tell which document
    // was judged wrongly.
    for (const auto& c : cases)
        EXPECT_EQ (DatabaseThreadJobManager::isKnownJobShape (c.doc.view()), c.known) << c.what;
}

TEST (JobDocuments, JobWithoutPoolEndsAtOnce)
{
    MarlDatabase db;
    DeleteManyAsyncJob job (nullptr, &db, "sounds", make_document (kvp ("a", 1)));
    // Without a pool the job reports itself finished instead of asking to be run again, so the
    // thread pool does not keep repeating work that cannot succeed.
    EXPECT_EQ (job.runJob(), juce::ThreadPoolJob::jobHasFinished);
    ::DatabaseThreadJob::DatabaseThreadJob base;
    // The base class stands for no work of its own: it finishes at once, saves an empty document
    // and refuses to load even a type that a derived job accepts.
    EXPECT_EQ (base.runJob(), juce::ThreadPoolJob::jobHasFinished);
    EXPECT_TRUE (base.createSaveDoc().empty());
    EXPECT_FALSE (base.loadFromSaveDoc (make_document (kvp ("type", "delete")).view()));
}
