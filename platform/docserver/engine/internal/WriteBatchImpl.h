#pragma once

#include "Collection.h"
#include "CollectionState.h"
#include "Status.h"

#include <memory>
#include <mutex>
#include <vector>

namespace docserver {

class EngineState;

/** The thread's open write batch (see WriteBatch). Operations open an
    implicit one when none is open. */
class WriteBatchImpl : public WriteBatch
{
public:
    explicit WriteBatchImpl(EngineState& engine);
    ~WriteBatchImpl() override;
    Status commit() override;
    void writeBehind() override;
    void statement(int64_t number) override;
    int64_t settle(Status& error) override;

    /** Records that a collection changed in this batch. */
    void touch(const std::shared_ptr<CollectionState>& c);
    /** A storage write failed: when SQLite ended the transaction, earlier
        writes of the batch are gone; the touched collections are reloaded. */
    void storageFailed();
    /** An error that poisons the batch, or OK. */
    const Status& broken() const { return broken_; }

    static WriteBatchImpl* current();
    /** The thread's open batch when it belongs to engine, else nullptr. */
    static WriteBatchImpl* currentFor(const EngineState& engine);

private:
    EngineState& engine_;
    bool owner_ = false;
    bool done_ = false;
    bool writingBehind_ = false;
    WriteBatchImpl* outer_ = nullptr;
    std::unique_lock<std::mutex> lock_;
    std::vector<std::shared_ptr<CollectionState>> touched_;
    Status broken_;
    Status beginStatus_;
    friend class WriteScope;
};

} // namespace docserver
