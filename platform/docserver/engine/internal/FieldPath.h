/*
 * Cuts a dotted field path into its parts at each dot; empty parts are kept, so the result has one
 * part more than the path has dots.
 */
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace docserver {

/** "a.b.0" → {"a", "b", "0"}. */
inline std::vector<std::string> splitFieldPath(const std::string& path)
{
    std::vector<std::string> parts;
    parts.reserve(static_cast<size_t>(std::count(path.begin(), path.end(), '.')) + 1);
    size_t start = 0;
    for (;;)
    {
        const size_t dot = path.find('.', start);
        parts.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

} // namespace docserver
