#pragma once

#include "Status.h"

#include <memory>
#include <string>

namespace docserver {

/** One compiled PCRE2 pattern (JIT when available) with MongoDB's option
    letters (i, m, s, x, u). Immutable after compile, shared by threads. */
class Regex
{
public:
    ~Regex();
    /** nullptr and st set (51091 / 51108) for an invalid pattern or flag. */
    static std::shared_ptr<Regex> compile(const std::string& pattern, const std::string& options, Status& st);

    bool matches(const char* subject, size_t length) const;

    const std::string& pattern() const { return pattern_; }
    const std::string& options() const { return options_; }
    /** For "^literal" patterns without i/m/x options: the literal prefix
        (the planner turns it into an index range). Empty otherwise. */
    const std::string& literalPrefix() const { return prefix_; }
    bool hasLiteralPrefix() const { return hasPrefix_; }

private:
    Regex() = default;
    std::string pattern_, options_, prefix_;
    bool hasPrefix_ = false;
    void* code_ = nullptr; // pcre2_code*
    bool jit_ = false;
};

} // namespace docserver
