/*
 * Gives sound documents that lack the tokens field an array of words made from their own text. The
 * filter selects on the field's absence, and updateForDocument builds a separate $set for each
 * document, so storing it takes the document out of the next pass.
 */
#include "TokenFillJob.h"

#include "DatabaseThreadJobConstants.h"
#include "SoundDocument.h"

#include <DatabaseFieldNames.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace DatabaseThreadJob
{
namespace
{
    std::string tokensField() { return metadata::searchableTokens.toString().toStdString(); }

    bsoncxx::document::value emptyTokens()
    {
        return make_document (kvp ("$set", make_document (kvp (tokensField(), bsoncxx::builder::basic::array().extract()))));
    }
} // namespace

TokenFillJob::TokenFillJob()
{
    filter = missingTokensFilter();
    update = emptyTokens();
    batchSize = defaultBatchSize;
}

TokenFillJob::TokenFillJob (std::shared_ptr<mongocxx::pool> p, MarlDatabase* db)
    : UpdateManyAsyncJob (std::move (p), db, Constants::SoundsCollection, missingTokensFilter(), emptyTokens())
{
    batchSize = defaultBatchSize;
}

bsoncxx::document::value TokenFillJob::missingTokensFilter()
{
    // An empty array still counts as existing, so a document without words is not selected again.
    return make_document (kvp (tokensField(), make_document (kvp ("$exists", false))));
}

const char* TokenFillJob::getTypeText() const
{
    return Constants::DbOpType::FillSearchableTokens;
}

std::optional<bsoncxx::document::value> TokenFillJob::updateForDocument (const bsoncxx::document::view& doc)
{
    const auto text = doc[metadata::searchableForAutocomplete.toString().toStdString()];
    if (! text || text.type() != bsoncxx::type::k_string)
        return std::nullopt;
    bsoncxx::builder::basic::array tokens;
    // The copy supplies the terminating null that fromUTF8 needs here.
    for (const auto& token : SoundDocument::tokensOf (juce::String::fromUTF8 (std::string (text.get_string()).c_str())))
        tokens.append (token.toStdString());
    // "Kick, a Drum" gives ["kick", "drum"]: the empty piece after the comma and the one-letter
    // "a" are dropped.
    return make_document (kvp ("$set", make_document (kvp (tokensField(), tokens.extract()))));
}
} // namespace DatabaseThreadJob
