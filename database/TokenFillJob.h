#pragma once

#include "UpdateManyAsyncJob.h"

namespace DatabaseThreadJob
{
/** Gives every sound document without "searchableTokens" its completion
    words, taken from its "searchableForAutocomplete" text as the sound
    document writer takes them. Catalogues written before every document
    carried them are filled once, at start-up, by this job, which is saved in
    "dbOpsQueue" (type "fillSearchableTokens") and so resumes after a quit
    or a crash. A document without the text gets an empty list, which also
    takes it out of the job's filter. */
class TokenFillJob : public UpdateManyAsyncJob
{
public:
    /** For reloading a saved job. */
    TokenFillJob();
    TokenFillJob (std::shared_ptr<mongocxx::pool> pool, MarlDatabase* database);

    static bsoncxx::document::value missingTokensFilter();
    static constexpr int defaultBatchSize = 500;

protected:
    const char* getTypeText() const override;
    std::optional<bsoncxx::document::value> updateForDocument (const bsoncxx::document::view& doc) override;
};
} // namespace DatabaseThreadJob
