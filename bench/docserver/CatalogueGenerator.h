#pragma once

#include <bson/bson.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace docserver::bench
{
/** The index set the application creates on "sounds"
    (MarlDatabase::ensureSoundsCollectionIndexes), one index spec in JSON each. */
inline constexpr const char* soundIndexSpecs[] = {
    R"({"key": {"filePath": 1}, "name": "filePath_1"})",
    R"({"key": {"marlUUID": -1, "userId": -1}, "name": "marlUUID_-1_userId_-1", "unique": true})",
    R"({"key": {"searchable": "text"}, "name": "searchable_text"})",
    R"({"key": {"category": -1}, "name": "category_-1"})",
    R"({"key": {"userLib": -1}, "name": "userLib_-1"})",
    R"({"key": {"collectionsToSync": -1}, "name": "collectionsToSync_-1"})",
    R"({"key": {"userId": -1}, "name": "userId_-1"})",
    R"({"key": {"marlUUID": -1}, "name": "marlUUID_-1"})",
    R"({"key": {"soundID": -1}, "name": "soundID_-1"})",
};

/** Generates sound documents of the catalogue's realistic shape: about 40
    fields, 1-2 KB each, with a "searchable" text of a few dozen words drawn
    from a sound-effects vocabulary with a Zipf-like spread. Deterministic
    for a seed. */
class CatalogueGenerator
{
public:
    explicit CatalogueGenerator (uint64_t seed = 42);

    /** The filePath of document i (unique). */
    static std::string filePath (int64_t i);
    /** The marlUUID of document i (unique); its soundID is i. */
    static std::string uuid (int64_t i);
    /** The userId of every document. */
    static constexpr const char* userId = "local";
    /** Fills doc (initialised, empty) with document i; also returns its
        searchable text. */
    std::string make (int64_t i, bson_t* doc);

    /** A word of the vocabulary by rank (0 = most common). */
    const std::string& word (size_t rank) const { return vocabulary[rank % vocabulary.size()]; }
    size_t vocabularySize() const noexcept { return vocabulary.size(); }
    /** A word drawn with the vocabulary's frequency spread. */
    const std::string& randomWord();

private:
    std::vector<std::string> vocabulary;
    std::vector<double> cumulative;
    std::mt19937_64 random;
};
} // namespace docserver::bench
