#pragma once

#include "Status.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace docserver {

class EngineState;

/** Writes one named stream of an index image in parts that each fit in one
    page of the image file (64 KiB pages). A reader then gets each part in
    place from the page it read: a part that spilled onto overflow pages was
    copied into a buffer of its size, which SQLite allocated afresh for every
    part (a new mapping of megabytes, cleared by the kernel, on each of the
    readers that restore side by side). Readers take parts of any size: an
    image written with larger parts reads as before. */
class ImageStreamWriter
{
public:
    /** A part's bytes: with the row's other fields (stream name, part
        number, checksum) it stays under the page's largest local payload. */
    static constexpr size_t partBytes = 60u * 1024;

    ImageStreamWriter(sqlite3* db, std::string stream) : db_(db), stream_(std::move(stream)) {}
    ~ImageStreamWriter();

    void bytes(const void* data, size_t n);
    void u8(uint8_t v) { bytes(&v, 1); }
    void u32(uint32_t v) { bytes(&v, 4); }
    void u64(uint64_t v) { bytes(&v, 8); }
    void str(const std::string& s)
    {
        u32(static_cast<uint32_t>(s.size()));
        bytes(s.data(), s.size());
    }
    /** Writes what is buffered; the first failure is kept. */
    Status finish();

private:
    void flush();
    sqlite3* db_;
    sqlite3_stmt* insert_ = nullptr;
    std::string stream_;
    std::vector<uint8_t> buffer_;
    int64_t part_ = 0;
    Status status_;
};

/** Reads one stream back, part by part, with every read bounds-checked:
    a damaged image makes the reader fail, never overrun. */
class ImageStreamReader
{
public:
    /** Opens its own read connection (readers run on several threads). */
    ImageStreamReader(const std::string& file, std::string stream);
    ~ImageStreamReader();

    bool bytes(void* out, size_t n)
    {
        // most reads lie inside the current part
        if (n <= partSize_ - pos_ && ok_)
        {
            std::memcpy(out, partData_ + pos_, n);
            pos_ += n;
            return true;
        }
        return bytesAcrossParts(out, n);
    }
    bool u8(uint8_t& v) { return bytes(&v, 1); }
    bool u32(uint32_t& v) { return bytes(&v, 4); }
    bool u64(uint64_t& v) { return bytes(&v, 8); }
    bool str(std::string& s);
    /** Reads n items of trivially copyable T. */
    template <typename T>
    bool items(std::vector<T>& out, size_t n)
    {
        if (n > (uint64_t(1) << 34) / sizeof(T)) return false;
        out.resize(n);
        return bytes(out.data(), n * sizeof(T));
    }
    bool ok() const { return ok_; }
    /** True when every byte of the stream was read. */
    bool atEnd();

private:
    bool bytesAcrossParts(void* out, size_t n);
    bool nextPart();
    sqlite3* db_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    std::string stream_;
    const uint8_t* partData_ = nullptr; // the current part, inside the statement's row
    size_t partSize_ = 0, pos_ = 0;
    int64_t nextPart_ = 0;
    bool ok_ = true;
};

/** A snapshot of every collection's indexes in "index-image.sqlite" beside
    the data, so that start-up restores indexes instead of rebuilding them
    from every document. The image is valid only while the data's token
    (Storage::imageToken) names it: the first change after it was taken
    removes the token in the same transaction, and a crash at any point
    leaves either a matching image or none. */
class IndexImage
{
public:
    static constexpr const char* fileName = "index-image.sqlite";

    /** Writes the image of every collection, with a new token, to the
        temporary file. The caller holds the storage mutex (no write is in
        flight); collection read locks are taken here. */
    static Status write(EngineState& engine, int64_t& token);
    /** Syncs the temporary file and renames it into place (no lock needed);
        the caller then records the token if nothing changed meanwhile. */
    static Status install(const std::string& dbpath);
    static std::string temporaryFile(const std::string& dbpath);

    /** The image file when it matches token (non-zero), or "" when there is
        none that matches. */
    static std::string matchingFile(const std::string& dbpath, int64_t token);
};

} // namespace docserver
