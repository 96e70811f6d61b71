/*
 * Parses the command line and runs the export; a rejected command line exits with 3, otherwise
 * runExport's status is returned.
 */
#include "ExportOptions.h"
#include "Exporter.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    using namespace docserver::exporttool;
    ExportOptions options;
    std::string error;
    if (!ExportOptions::parse(argc, argv, options, error))
    {
        std::fprintf(stderr, "%s\ntry 'mongoexport --help' for more information\n", error.c_str());
        return 3;
    }
    return runExport(options);
}
