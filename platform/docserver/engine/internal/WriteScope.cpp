/*
 * Lets an operation write through the thread's open batch for this engine, or through one it opens
 * and must commit itself.
 */
#include "WriteScope.h"

#include "EngineState.h"
#include "WriteBatchImpl.h"

namespace docserver {

WriteScope::WriteScope(EngineState& engine)
{
    if (WriteBatchImpl* open = WriteBatchImpl::currentFor(engine))
        batch_ = open;
    else
    {
        own_ = std::make_unique<WriteBatchImpl>(engine);
        batch_ = own_.get();
    }
}

WriteScope::~WriteScope()
{
    if (own_ && !finished_) own_->commit();
}

Status WriteScope::status() const
{
    if (!batch_->broken_.ok()) return batch_->broken_;
    return batch_->beginStatus_;
}

Status WriteScope::finish()
{
    if (finished_ || !own_) return Status::OK();
    // Set before the commit, so the destructor does not commit a second time.
    finished_ = true;
    return own_->commit();
}

} // namespace docserver
