#pragma once

#include "../engine/Cursor.h"

#include <vector>

namespace docserver {
/** A cursor over documents already in hand (listCollections, listIndexes). */
class DocumentListCursor : public Cursor
{
public:
    explicit DocumentListCursor(std::vector<Document> docs) : items(std::move(docs)) {}
    bool next(Document& out, Status& st) override;

private:
    std::vector<Document> items;
    size_t position = 0;
};
} // namespace docserver
