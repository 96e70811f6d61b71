// MarlDatabase: reloading the saved bulk jobs when start-up completes.

#include "MarlDatabase.h"

#include "DatabaseTheadJobManager.h"

void MarlDatabase::reloadSavedJobs()
{
    dbOpManager = std::make_shared<DatabaseThreadJob::DatabaseTheadJobManager> (getPool(), this);
    for (auto& job : dbOpManager->getAllSavedJobs())
        dbOpsPool.addJob (job.release(), true);
}
