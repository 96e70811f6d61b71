/*
 * Forwards the operations on one collection to a shared CollectionState, which does the work and
 * holds the data. The handle has no lock or data of its own, so locking and error results come
 * from the state. Because the state is held by shared_ptr, it lives at least as long as the
 * handle, even after a drop has removed it from the catalogue.
 */
#include "Collection.h"

#include "CollectionState.h"
#include "EngineState.h"
#include "WriteBatchImpl.h"
#include "WriteScope.h"

namespace docserver {

Collection::Collection(std::shared_ptr<CollectionState> state) : state_(std::move(state)) {}
Collection::~Collection() = default;

const std::string& Collection::name() const { return state_->name(); }
std::string Collection::fullName() const { return state_->ns(); }

Status Collection::insert(const bson_t* doc, bson_value_t* idOut) { return state_->insert(doc, idOut); }
// A null prepared item means that the state gets no work done ahead for this statement.
Status Collection::update(const UpdateSpec& spec, UpdateResult& result) { return state_->update(spec, result, nullptr); }
Status Collection::update(const UpdateSpec& spec, UpdateResult& result, PreparedUpdates::Item* prepared)
{
    return state_->update(spec, result, prepared);
}
PreparedUpdates Collection::prepareUpdates(const std::vector<UpdateSpec>& specs) { return state_->prepareUpdates(specs); }
Status Collection::remove(const bson_t* q, bool multi, int64_t& deleted) { return state_->remove(q, multi, deleted); }

std::unique_ptr<Cursor> Collection::find(const FindOptions& options, Status& st)
{
    // Clears an error left in the caller's variable by an earlier call.
    st = Status::OK();
    return state_->find(options, st);
}

Status Collection::count(const bson_t* filter, int64_t skip, int64_t limit, int64_t& n) { return state_->count(filter, skip, limit, n); }
Status Collection::distinct(const std::string& key, const bson_t* filter, bson_t* valuesArrayOut) { return state_->distinct(key, filter, valuesArrayOut); }
Status Collection::createIndex(const bson_t* indexSpec, bool& created) { return state_->createIndex(indexSpec, created); }
void Collection::listIndexes(std::vector<Document>& out) { state_->listIndexes(out); }
Status Collection::dropIndex(const std::string& nameOrStar) { return state_->dropIndex(nameOrStar); }
Status Collection::dropIndexByKey(const bson_t* key) { return state_->dropIndexByKey(key); }
int64_t Collection::documentCount() { return state_->documentCount(); }
int64_t Collection::dataSize() { return state_->dataSize(); }

std::unique_ptr<WriteBatch> Collection::beginBatch()
{
    // The batch is built on the engine, not on this collection, so its transaction is not tied to
    // one collection.
    return std::make_unique<WriteBatchImpl>(state_->engine());
}

} // namespace docserver
