/*
 * Wraps a compiled Matcher so that callers can test documents without including Matcher.h.
 */
#include "DocumentFilter.h"

#include "Matcher.h"

namespace docserver {

DocumentFilter::DocumentFilter(std::unique_ptr<Matcher> matcher) : matcher_(std::move(matcher)) {}

// Defined here because destroying the unique_ptr needs the complete Matcher type, which the header
// only declares.
DocumentFilter::~DocumentFilter() = default;

std::unique_ptr<DocumentFilter> DocumentFilter::compile(const bson_t* filter, Status& st)
{
    auto matcher = Matcher::compile(filter, st);
    if (matcher == nullptr)
        return nullptr;
    return std::unique_ptr<DocumentFilter>(new DocumentFilter(std::move(matcher)));
}

bool DocumentFilter::matches(const bson_t* document) const
{
    return matcher_->matches(document);
}

} // namespace docserver
