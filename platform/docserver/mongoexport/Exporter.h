#pragma once

#include "ExportOptions.h"

#include <string>

namespace docserver::exporttool {
/** Runs one export: connects as a MongoDB client (libmongoc), reads the
    collection's documents matching the query and writes them as CSV or JSON
    lines to the output. Returns the process exit status (0 on success); any
    failure is reported on standard error and leaves no partial --out file. */
int runExport(const ExportOptions& options);
} // namespace docserver::exporttool
