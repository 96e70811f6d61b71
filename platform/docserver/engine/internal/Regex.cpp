// Compiles patterns with PCRE2 and tests subjects against them. compile() checks the options and
// the pattern, builds the code, tries JIT and, where the options allow it, extracts the literal
// text after a leading ^. matches() then runs JIT code or the interpreter with scratch memory kept
// per thread, so threads can share one compiled pattern.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "Regex.h"

#include <pcre2.h>

#include <cstring>

namespace docserver {

namespace {
// One pair of offsets is enough, since callers only ask whether there was a match. The JIT stack
// starts at 32 KB and may grow to 1 MB.
struct MatchData
{
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    MatchData() { pcre2_jit_stack_assign(context, nullptr, stack); }
    ~MatchData()
    {
        pcre2_match_data_free(data);
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
    }
};

MatchData& threadMatchData()
{
    thread_local MatchData md;
    return md;
}

// Takes the bytes after a leading ^ up to the first metacharacter. "^abc?d" stops at the ?, drops
// the c and gives "ab"; "^" alone gives an empty prefix with ok true.
std::string computePrefix(const std::string& p, bool& ok)
{
    ok = false;
    std::string prefix;
    if (p.size() < 1 || p[0] != '^') return prefix;
    size_t i = 1;
    for (; i < p.size(); ++i)
    {
        const char c = p[i];
        if (std::strchr("\\^$.[]|()?*+{}", c) != nullptr) break;
        prefix += c;
    }
    // a quantifier after the last literal makes that literal optional
    if (i < p.size() && std::strchr("?*{", p[i]) != nullptr && !prefix.empty()) prefix.pop_back();
    ok = true;
    return prefix;
}
} // namespace

Regex::~Regex()
{
    if (code_ != nullptr) pcre2_code_free(static_cast<pcre2_code*>(code_));
}

std::shared_ptr<Regex> Regex::compile(const std::string& pattern, const std::string& options, Status& st)
{
    // pcre2_jit_match does not check the subject's UTF-8, so PCRE2_MATCH_INVALID_UTF is what lets
    // ill-formed bytes be matched against.
    uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    for (char c : options)
    {
        switch (c)
        {
            case 'i': flags |= PCRE2_CASELESS; break;
            case 'm': flags |= PCRE2_MULTILINE; break;
            case 's': flags |= PCRE2_DOTALL; break;
            case 'x': flags |= PCRE2_EXTENDED; break;
            case 'u': break;
            case 'l': break;
            default:
                st = Error::make(ErrorCode::Location51108, std::string("invalid flag in regex options: ") + c);
                return nullptr;
        }
    }
    if (std::memchr(pattern.data(), 0, pattern.size()) != nullptr)
    {
        st = Error::make(ErrorCode::Location51091, "Regular expression is invalid: pattern contains null byte");
        return nullptr;
    }
    int err = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &err, &offset, nullptr);
    if (code == nullptr)
    {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(err, buf, sizeof buf);
        st = Error::make(ErrorCode::Location51091, std::string("Regular expression is invalid: ") + reinterpret_cast<char*>(buf));
        return nullptr;
    }
    std::shared_ptr<Regex> r(new Regex());
    r->code_ = code;
    r->jit_ = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    r->pattern_ = pattern;
    r->options_ = options;
    // Ignoring case, ^ matching after newlines, or whitespace that is not literal would each make
    // the prefix wrong. Dotall is harmless: a dot ends the prefix anyway.
    if ((flags & (PCRE2_CASELESS | PCRE2_MULTILINE | PCRE2_EXTENDED)) == 0)
        r->prefix_ = computePrefix(pattern, r->hasPrefix_);
    return r;
}

bool Regex::matches(const char* subject, size_t length) const
{
    MatchData& md = threadMatchData();
    auto* code = static_cast<pcre2_code*>(code_);
    int rc;
    if (jit_)
        rc = pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(subject), length, 0, 0, md.data, md.context);
    else
        rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject), length, 0, 0, md.data, md.context);
    // 0 is a match too: it means the pattern has more groups than the single pair holds.
    return rc >= 0;
}

} // namespace docserver
