/*
 * Saves a snapshot of the in-memory indexes to a SQLite file and reads it back. A stream of bytes
 * is cut into numbered rows, each with a checksum, and the reader steps through them in order. A
 * snapshot is built under a temporary name with a random token in its meta table, then synced and
 * renamed over the previous one. At start-up the file counts only if its token equals the one the
 * caller holds.
 */
#include "IndexImage.h"

#include "EngineState.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace docserver {

namespace {

// The text belongs to the connection, so call this before sqlite3_close; db is null when SQLite
// could not even allocate a handle.
Status sqliteError(sqlite3* db, const char* what)
{
    return Error::make(ErrorCode::InternalError, std::string(what) + ": " + (db != nullptr ? sqlite3_errmsg(db) : "no database"));
}

Status exec(sqlite3* db, const char* sql)
{
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK)
    {
        Status st = Error::make(ErrorCode::InternalError, std::string("index image: ") + (msg != nullptr ? msg : "unknown error"));
        sqlite3_free(msg);
        return st;
    }
    return Status::OK();
}

bool syncPath(const std::string& path, bool directory)
{
    const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

/** A fast checksum of a part (eight bytes at a time), so that a damaged
    image is refused instead of restoring wrong index entries. */
int64_t checksum(const uint8_t* data, size_t n)
{
    // Mixing in the length gives inputs of different sizes different starting values. Each step
    // can be undone for a given word, so a change confined to one word always changes the sum. For
    // n = 19, two words are mixed, then three single bytes.
    uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdULL;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ data[i]) * 0x100000001b3ULL;
    return static_cast<int64_t>(h);
}

int64_t newToken()
{
    std::random_device device;
    // The shift keeps the token non-negative, and zero is drawn again because matchingFile() takes
    // it to mean no image.
    std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device());
    int64_t t = 0;
    while (t == 0) t = static_cast<int64_t>(random() >> 1);
    return t;
}

} // namespace

// ---------------------------------------------------------------- writer

ImageStreamWriter::~ImageStreamWriter()
{
    // The statement must go before its connection is closed, as sqlite3_close refuses while one is
    // open. Bytes still buffered are dropped here; only finish() writes them.
    if (insert_ != nullptr) sqlite3_finalize(insert_);
}

void ImageStreamWriter::bytes(const void* data, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0 && status_.ok())
    {
        if (buffer_.capacity() < partBytes) buffer_.reserve(partBytes);
        const size_t room = partBytes - buffer_.size();
        const size_t take = std::min(room, n);
        buffer_.insert(buffer_.end(), p, p + take);
        p += take;
        n -= take;
        // Flushing a full buffer at once keeps room above zero on the next turn. 150000 bytes give
        // two parts of 61440 and leave 27120 buffered.
        if (buffer_.size() == partBytes) flush();
    }
}

void ImageStreamWriter::flush()
{
    if (!status_.ok()) return;
    if (insert_ == nullptr &&
        sqlite3_prepare_v2(db_, "INSERT INTO parts (stream, part, data, sum) VALUES (?, ?, ?, ?)", -1, &insert_, nullptr) != SQLITE_OK)
    {
        status_ = sqliteError(db_, "cannot write the index image");
        return;
    }
    // SQLITE_STATIC makes no copy, so stream_ and buffer_ must stay unchanged until the step is
    // done; the buffer is cleared only after that.
    sqlite3_bind_text(insert_, 1, stream_.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert_, 2, part_++);
    sqlite3_bind_blob(insert_, 3, buffer_.data(), static_cast<int>(buffer_.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert_, 4, checksum(buffer_.data(), buffer_.size()));
    if (sqlite3_step(insert_) != SQLITE_DONE) status_ = sqliteError(db_, "cannot write the index image");
    sqlite3_reset(insert_);
    buffer_.clear();
}

Status ImageStreamWriter::finish()
{
    flush(); // an empty last part marks the end of a stream that filled its parts exactly
    return status_;
}

// ---------------------------------------------------------------- reader

ImageStreamReader::ImageStreamReader(const std::string& file, std::string stream) : stream_(std::move(stream))
{
    // parts are read once, in order: a few pages of cache are enough (the
    // default 2 MB on each of the readers that run side by side was heap
    // filled for nothing)
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, "PRAGMA cache_size=16", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "SELECT data, sum, part FROM parts WHERE stream = ? ORDER BY part", -1, &select_, nullptr) != SQLITE_OK)
        ok_ = false;
    else
        sqlite3_bind_text(select_, 1, stream_.c_str(), -1, SQLITE_STATIC);
}

ImageStreamReader::~ImageStreamReader()
{
    if (select_ != nullptr) sqlite3_finalize(select_);
    if (db_ != nullptr) sqlite3_close(db_);
}

bool ImageStreamReader::nextPart()
{
    if (!ok_) return false;
    // one statement steps through the parts in order: its result keeps one
    // buffer for every part (a reset would free it), and the part's bytes
    // stay valid until the next step
    partData_ = nullptr;
    partSize_ = pos_ = 0;
    // Running out of rows leaves ok_ alone, so atEnd() can still succeed; bytesAcrossParts() turns
    // the same result into a failure.
    if (sqlite3_step(select_) != SQLITE_ROW) return false;
    // a missing part ends the stream there (its reader then fails)
    if (sqlite3_column_int64(select_, 2) != nextPart_) return false;
    partData_ = static_cast<const uint8_t*>(sqlite3_column_blob(select_, 0));
    partSize_ = static_cast<size_t>(sqlite3_column_bytes(select_, 0));
    ++nextPart_;
    // The whole part is checked before any of its bytes are handed out.
    if (checksum(partData_, partSize_) != sqlite3_column_int64(select_, 1)) ok_ = false;
    return ok_;
}

// Copies what the current part still holds, then goes on in the next: with 3 bytes left, a u64
// takes those 3 and 5 from the following part. On failure, out may be partly filled.
bool ImageStreamReader::bytesAcrossParts(void* out, size_t n)
{
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0)
    {
        if (pos_ == partSize_ && !nextPart()) return ok_ = false;
        // An empty part holds nothing but the end mark, so a read that still wants bytes fails.
        if (partSize_ == 0) return ok_ = false;
        const size_t take = std::min(n, partSize_ - pos_);
        std::memcpy(p, partData_ + pos_, take);
        pos_ += take;
        p += take;
        n -= take;
    }
    return ok_;
}

bool ImageStreamReader::str(std::string& s)
{
    uint32_t n = 0;
    // The length is checked before the resize, so a damaged prefix cannot ask for gigabytes;
    // exactly 16 MiB still passes.
    if (!u32(n) || n > 16u * 1024 * 1024) return ok_ = false;
    s.resize(n);
    return bytes(s.data(), n);
}

bool ImageStreamReader::atEnd()
{
    if (!ok_ || pos_ != partSize_) return false;
    // Empty parts may follow the last byte: a stream of 122880 bytes has two full parts and an
    // empty third.
    while (nextPart())
        if (partSize_ != 0) return false;
    return ok_;
}

// ---------------------------------------------------------------- image

std::string IndexImage::temporaryFile(const std::string& dbpath)
{
    return dbpath + "/" + fileName + ".tmp";
}

Status IndexImage::write(EngineState& engine, int64_t& token)
{
    // A leftover from an interrupted run has to go first, or CREATE TABLE would fail on its
    // tables.
    const std::string temp = temporaryFile(engine.dbpath);
    ::unlink(temp.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    {
        Status st = sqliteError(db, "cannot create the index image");
        sqlite3_close(db);
        return st;
    }
    // the file is synced and renamed into place at the end: no journal needed
    Status st = exec(db, "PRAGMA page_size=65536; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                         "CREATE TABLE parts (stream TEXT NOT NULL, part INTEGER NOT NULL, data BLOB NOT NULL, sum INTEGER NOT NULL, PRIMARY KEY(stream, part)); "
                         "CREATE TABLE meta (key TEXT PRIMARY KEY, value); BEGIN");
    // The shared pointers keep the collections alive, so catalogMutex is held only for the copying
    // and not during the long write.
    std::vector<std::shared_ptr<CollectionState>> collections;
    {
        std::lock_guard<std::mutex> lock(engine.catalogMutex);
        for (auto& d : engine.collections)
            for (auto& c : d.second) collections.push_back(c.second.state);
    }
    for (auto& c : collections)
        if (st.ok()) st = c->writeImage(db);
    token = newToken();
    // The token goes in last and in the same transaction as the parts, and only when every
    // collection was written.
    if (st.ok())
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT INTO meta (key, value) VALUES ('token', ?)", -1, &s, nullptr) == SQLITE_OK)
        {
            sqlite3_bind_int64(s, 1, token);
            if (sqlite3_step(s) != SQLITE_DONE) st = sqliteError(db, "cannot write the index image");
        }
        else
            st = sqliteError(db, "cannot write the index image");
        sqlite3_finalize(s);
    }
    if (st.ok()) st = exec(db, "COMMIT");
    // After a failure the transaction may still be open; closing rolls it back, and the file is
    // then removed.
    sqlite3_close(db);
    if (!st.ok()) ::unlink(temp.c_str());
    return st;
}

Status IndexImage::install(const std::string& dbpath)
{
    const std::string temp = temporaryFile(dbpath), target = dbpath + "/" + fileName;
    Status st;
    // The content must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    if (!syncPath(temp, false))
        st = Error::make(ErrorCode::InternalError, "cannot sync the index image");
    else if (::rename(temp.c_str(), target.c_str()) != 0)
        st = Error::make(ErrorCode::InternalError, "cannot put the index image in place");
    if (!st.ok())
    {
        ::unlink(temp.c_str());
        return st;
    }
    // Makes the rename itself durable. The result does not change the status, since the new file
    // is already in place.
    syncPath(dbpath, true);
    return st;
}

std::string IndexImage::matchingFile(const std::string& dbpath, int64_t token)
{
    // Without this, a missing file, which leaves stored at 0, would match a token of 0.
    if (token == 0) return {};
    const std::string file = dbpath + "/" + fileName;
    sqlite3* db = nullptr;
    int64_t stored = 0;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'token'", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            stored = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return stored == token ? file : std::string();
}

} // namespace docserver
