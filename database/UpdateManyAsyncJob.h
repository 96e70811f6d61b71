#pragma once

#include "DatabaseThreadJob.h"

namespace DatabaseThreadJob
{
/** Applies, pass by pass, the update to the documents of the collection that
    match the filter, each by its "_id". The update must take the documents
    out of the filter's match; a job whose passes make no progress ends with
    a logged error. */
class UpdateManyAsyncJob : public DatabaseThreadJob
{
public:
    UpdateManyAsyncJob() = default;
    UpdateManyAsyncJob (std::shared_ptr<mongocxx::pool> pool,
                        MarlDatabase* database,
                        std::string mongoCollectionName,
                        bsoncxx::document::value filter,
                        bsoncxx::document::value update);

    JobStatus runJob() override;
    bsoncxx::document::value createSaveDoc() override;
    bool loadFromSaveDoc (const bsoncxx::document::view& doc) override;

    bsoncxx::document::value filter;
    bsoncxx::document::value update;
    int batchSize = 0;
    bool upsert = false;

protected:
    const char* getTypeText() const override;
};
} // namespace DatabaseThreadJob
