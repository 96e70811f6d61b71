#pragma once

#include "DatabaseThreadJob.h"

namespace DatabaseThreadJob
{
/** Deletes, pass by pass, the documents of the collection that match the
    filter, each by its "_id". */
class DeleteManyAsyncJob : public DatabaseThreadJob
{
public:
    DeleteManyAsyncJob() = default;
    DeleteManyAsyncJob (std::shared_ptr<mongocxx::pool> pool, MarlDatabase* database, std::string mongoCollectionName, bsoncxx::document::value filter);

    JobStatus runJob() override;
    bsoncxx::document::value createSaveDoc() override;
    bool loadFromSaveDoc (const bsoncxx::document::view& doc) override;

    bsoncxx::document::value filter;
    int batchSize = 0;

protected:
    const char* getTypeText() const override;
};
} // namespace DatabaseThreadJob
