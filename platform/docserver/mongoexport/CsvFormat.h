#pragma once

#include <bson/bson.h>

#include <string>
#include <vector>

namespace docserver::exporttool {
/** CSV as mongoexport writes it: comma-separated, "\n" line ends; a field
    is quoted (with inner quotes doubled) when it holds a comma, a quote, a
    line break or starts with white space. Values print as mongoexport
    prints them: strings as they are, numbers in Go's shortest form,
    ObjectId(hex), dates in ISO-8601 UTC, documents and arrays as compact
    JSON, missing and null fields empty. */
class CsvFormat
{
public:
    static std::string quote(const std::string& field);
    static std::string headerLine(const std::vector<std::string>& fields);
    static std::string row(const bson_t* doc, const std::vector<std::string>& fields);

    /** The text of one value in a CSV cell. */
    static std::string cellText(const bson_iter_t* value);
    /** Compact legacy extended JSON of one value (used for nested values). */
    static std::string jsonText(const bson_iter_t* value);
    /** Finds a dotted path (numeric parts index arrays); false when missing. */
    static bool lookup(const bson_t* doc, const std::string& path, bson_iter_t& out);
    /** A double as Go's %v prints it (shortest round-trip digits). */
    static std::string goFloat(double value, bool jsonStyle);
};
} // namespace docserver::exporttool
