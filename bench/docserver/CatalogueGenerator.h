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
    R"({"key": {"searchableTokens": 1}, "name": "searchableTokens_1"})",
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
        searchable text. Each call takes the next document's random draws. */
    std::string make (int64_t i, bson_t* doc);

    /** Takes the random draws the next document needs, as make would, and
        appends them to draws without building the document. */
    void drawNext (std::vector<uint64_t>& draws);
    /** Fills doc (initialised, empty) with document i built from draws
        taken by drawNext: byte for byte what make gives when called in the
        same order. Reads only the vocabulary, so several threads may call
        it at once. False when count is not exactly what the document needs
        (doc and searchable are then not to be used). */
    bool makeFrom (int64_t i, const uint64_t* draws, size_t count, bson_t* doc, std::string& searchable) const;

    /** A word of the vocabulary by rank (0 = most common). */
    const std::string& word (size_t rank) const { return vocabulary[rank % vocabulary.size()]; }
    size_t vocabularySize() const noexcept { return vocabulary.size(); }
    /** A word drawn with the vocabulary's frequency spread. */
    const std::string& randomWord();

private:
    template <typename Engine>
    const std::string& wordDrawnBy (Engine& engine) const;
    template <typename Engine>
    std::string build (int64_t i, bson_t* doc, Engine& random) const;

    std::vector<std::string> vocabulary;
    std::vector<double> cumulative;
    std::mt19937_64 engine;
};
} // namespace docserver::bench
