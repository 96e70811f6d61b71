#pragma once

#include "Status.h"

#include <memory>

namespace docserver {

class EngineState;
class WriteBatchImpl;

/** Joins the thread's batch or opens (and at the end commits) one. */
class WriteScope
{
public:
    explicit WriteScope(EngineState& engine);
    ~WriteScope();
    WriteBatchImpl& batch() { return *batch_; }
    Status status() const;
    /** Commits an implicit batch now; returns its outcome. */
    Status finish();

private:
    std::unique_ptr<WriteBatchImpl> own_;
    WriteBatchImpl* batch_ = nullptr;
    bool finished_ = false;
};

} // namespace docserver
