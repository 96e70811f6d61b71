#pragma once

#include "CollectionState.h"
#include "Cursor.h"
#include "Matcher.h"
#include "Projection.h"
#include "TextIndex.h"

#include <memory>
#include <utility>
#include <vector>

namespace docserver {

/** The documents of a $text query, either by text score, best first, ties
    in natural order (the order and the results of a full sort), or in
    natural order. By score, the candidates are put in order a piece at a
    time as next() reaches them, so a first batch costs a partial order of
    the candidates instead of reading and sorting every match, and each
    later batch orders only what it gives.

    Holds no documents and no locks between calls. Each document is read
    when its turn comes, and the query's phrases are checked on it then, so
    a batch reads only the candidates it passes over. One removed since the
    cursor opened is left out; one changed is given as it is now if it
    still matches (its terms checked again when its text changed), in the
    place its score at the opening gave it.

    With bestOnly, the candidates are the search's best ones only (a find
    with a limit: TextIndex::searchBest); should the cursor run past them
    before its limit (documents removed or changed since the opening), it
    searches again and goes on with the hits after the last of them in
    that order, less those it has already passed over and those added
    since the opening. */
class ScoreOrderCursor : public Cursor
{
public:
    /** A document, its score and its version when the score was read. */
    using Candidate = TextIndex::Hit;

    enum class Order
    {
        byScore,
        natural
    };

    /** candidates in rowid order. */
    ScoreOrderCursor(std::shared_ptr<CollectionState> coll, std::shared_ptr<Matcher> matcher,
                     std::shared_ptr<Projection> projection, std::vector<Candidate> candidates, TextQuery query,
                     std::vector<std::pair<std::string, double>> textFields, int64_t skip, int64_t limit,
                     Order order = Order::byScore, bool bestOnly = false);

    bool next(Document& out, Status& st) override;

    /** The first piece put in order (after any skip); each later one is as
        long as everything ordered before it. */
    static constexpr size_t firstPiece = 128;

private:
    void orderNextPiece();
    /** After the best candidates: the rest of the search's hits. */
    bool readTheRest(Status& st);
    /** Whether a document whose text changed since the opening still holds the query's terms. */
    bool stillHoldsTerms(const uint8_t* data, uint32_t len) const;

    std::shared_ptr<CollectionState> coll_;
    std::shared_ptr<Matcher> matcher_;
    std::shared_ptr<Projection> projection_;
    std::vector<Candidate> candidates_;
    TextQuery query_;
    TextIndex text_;     // the index's fields, for reading changed documents only
    size_t ordered_ = 0; // candidates_[0, ordered_) are in their final order
    size_t pos_ = 0;
    int64_t skip_, limit_;
    int64_t returned_ = 0;
    bool bestOnly_;
    /** With bestOnly, the highest rowid at the opening: documents added
        since are not this cursor's. */
    int64_t lastRowid_ = 0;
};

} // namespace docserver
