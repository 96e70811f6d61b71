#include "Storage.h"

#include "ChangeLogCheck.h"
#include "ThreadPolicy.h"

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace docserver {

namespace {
std::string tableName(int64_t id) { return "docs_" + std::to_string(id); }

/** Resets a cached statement when the scope ends. */
struct StatementUse
{
    sqlite3_stmt* s;
    explicit StatementUse(sqlite3_stmt* st) : s(st) {}
    ~StatementUse()
    {
        if (s != nullptr)
        {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    }
};
/** A file system for the connections that read a whole collection in
    order at start-up: the database file is read in blocks of 256 KiB and
    SQLite's page reads are served from the block (its pages lie in order in
    the file, so one system call brings in 64 of them instead of one each).
    The block is dropped whenever a transaction takes a lock (on the file or
    on the WAL's index), so no page is ever older than the transaction that
    reads it; other files (the WAL) are read as they are. */
class ReadAheadVfs
{
public:
    static constexpr const char* name = "docserver-readahead";

    /** Registers the file system once (not as the default). */
    static bool registered()
    {
        static const bool ok = [] {
            static sqlite3_vfs vfs;
            sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
            if (base == nullptr) return false;
            vfs = *base;
            vfs.zName = name;
            vfs.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
            vfs.pAppData = base;
            vfs.xOpen = &open;
            return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
        }();
        return ok;
    }

private:
    static constexpr sqlite3_int64 blockBytes = 256 * 1024;

    struct File
    {
        sqlite3_file base;
        sqlite3_file* real;      // the underlying file, placed just after this
        bool buffered;           // the main database file
        unsigned char* block;    // blockBytes, or nullptr
        sqlite3_int64 blockAt;   // the block's offset in the file
        sqlite3_int64 blockSize; // bytes of it read; 0: none
    };
    static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    static sqlite3_file* real(sqlite3_file* f) { return of(f)->real; }

    static int open(sqlite3_vfs* vfs, const char* path, sqlite3_file* f, int flags, int* outFlags)
    {
        auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
        File* file = of(f);
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        file->buffered = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        file->block = nullptr;
        file->blockAt = file->blockSize = 0;
        file->base.pMethods = nullptr;
        const int rc = base->xOpen(base, path, file->real, flags, outFlags);
        if (file->real->pMethods == nullptr) return rc;
        static const sqlite3_io_methods methods = makeMethods();
        file->base.pMethods = &methods;
        return rc;
    }

    static sqlite3_io_methods makeMethods()
    {
        sqlite3_io_methods m{};
        m.iVersion = 2; // no memory mapping: every page goes through xRead
        m.xClose = [](sqlite3_file* f) {
            sqlite3_free(of(f)->block);
            of(f)->block = nullptr;
            return real(f)->pMethods->xClose(real(f));
        };
        m.xRead = &read;
        m.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
            of(f)->blockSize = 0;
            return real(f)->pMethods->xWrite(real(f), p, n, at);
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
            of(f)->blockSize = 0;
            return real(f)->pMethods->xTruncate(real(f), size);
        };
        m.xSync = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); };
        m.xLock = [](sqlite3_file* f, int level) {
            // a read transaction begins: what the block holds may be older
            if (level == SQLITE_LOCK_SHARED) of(f)->blockSize = 0;
            return real(f)->pMethods->xLock(real(f), level);
        };
        m.xUnlock = [](sqlite3_file* f, int level) {
            of(f)->blockSize = 0;
            return real(f)->pMethods->xUnlock(real(f), level);
        };
        m.xCheckReservedLock = [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); };
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); };
        m.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
        m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
            return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
        };
        m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            // a read transaction on the WAL begins (or a write): the block goes
            if ((flags & SQLITE_SHM_LOCK) != 0) of(f)->blockSize = 0;
            return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
        m.xShmUnmap = [](sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); };
        return m;
    }

    static int read(sqlite3_file* f, void* out, int n, sqlite3_int64 at)
    {
        File* file = of(f);
        if (!file->buffered || n > blockBytes) return real(f)->pMethods->xRead(real(f), out, n, at);
        if (file->blockSize == 0 || at < file->blockAt || at + n > file->blockAt + file->blockSize)
        {
            file->blockSize = 0;
            const sqlite3_int64 start = at - at % blockBytes;
            if (at + n > start + blockBytes) return real(f)->pMethods->xRead(real(f), out, n, at);
            if (file->block == nullptr)
            {
                file->block = static_cast<unsigned char*>(sqlite3_malloc64(blockBytes));
                if (file->block == nullptr) return real(f)->pMethods->xRead(real(f), out, n, at);
            }
            sqlite3_int64 got = blockBytes;
            const int rc = real(f)->pMethods->xRead(real(f), file->block, static_cast<int>(blockBytes), start);
            if (rc == SQLITE_IOERR_SHORT_READ)
            {
                // the last block of the file: keep the part that is there
                sqlite3_int64 size = 0;
                if (real(f)->pMethods->xFileSize(real(f), &size) != SQLITE_OK) size = start;
                got = std::min(blockBytes, std::max<sqlite3_int64>(0, size - start));
            }
            else if (rc != SQLITE_OK)
                got = 0;
            if (at + n > start + got) return real(f)->pMethods->xRead(real(f), out, n, at);
            file->blockAt = start;
            file->blockSize = got;
        }
        std::memcpy(out, file->block + (at - file->blockAt), static_cast<size_t>(n));
        return SQLITE_OK;
    }
};

/** Bytes in the file, or -1 when there is none. */
int64_t fileSize(const std::string& path)
{
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 ? static_cast<int64_t>(sb.st_size) : -1;
}

/** Writes the folder's catalogue mark (through a synced temporary file and
    a rename, then the folder synced). */
Status writeMark(const std::string& dbpath)
{
    const std::string mark = dbpath + "/" + Storage::markFileName, temp = mark + ".tmp";
    const auto failed = [&](const char* what) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Error::make(ErrorCode::InternalError, std::string(what) + " " + mark + ": " + std::strerror(err));
    };
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return failed("cannot write the catalogue mark");
    static const char text[] = "This folder holds a catalogue of the document server.\n";
    const bool written = ::write(fd, text, sizeof(text) - 1) == static_cast<ssize_t>(sizeof(text) - 1) && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    if (!written) return failed("cannot write the catalogue mark");
    if (::rename(temp.c_str(), mark.c_str()) != 0) return failed("cannot put in place the catalogue mark");
    const int dir = ::open(dbpath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
    return Status::OK();
}

} // namespace

Storage::~Storage()
{
    if (checkpointer_.joinable())
    {
        {
            std::lock_guard<std::mutex> lock(checkpointMutex_);
            checkpointerStopping_ = true;
        }
        checkpointWake_.notify_one();
        checkpointer_.join();
    }
    if (writer_.joinable())
    {
        {
            std::lock_guard<std::mutex> lock(writerMutex_);
            writerStopping_ = true;
        }
        writerWake_.notify_one();
        writer_.join();
    }
    for (auto& s : statements_) sqlite3_finalize(s.second);
    if (db_ != nullptr)
    {
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        sqlite3_close(db_);
    }
}

std::unique_ptr<Storage> Storage::open(const std::string& dbpath, Status& st)
{
    struct stat sb;
    if (::stat(dbpath.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode))
    {
        st = Error::make(ErrorCode::InternalError, "Data directory " + dbpath + " not found.");
        return nullptr;
    }
    std::unique_ptr<Storage> s(new Storage());
    const std::string file = dbpath + "/docserver.sqlite";
    s->file_ = file;
    // A folder that held a catalogue (its mark, or an index image beside the
    // data) whose storage file is gone or empty has lost it: opening would
    // start an empty catalogue in its place, without a word.
    const bool heldCatalogue = fileSize(dbpath + "/" + markFileName) >= 0 || fileSize(dbpath + "/index-image.sqlite") >= 0;
    const int64_t storedBytes = fileSize(file);
    if (heldCatalogue && storedBytes <= 0)
    {
        st = Error::make(ErrorCode::InternalError, "the folder held a catalogue, but its storage file " + file + (storedBytes < 0 ? " is missing" : " is empty"));
        return nullptr;
    }
    // SQLite drops, without a word, every change logged after a frame that
    // does not check out; committed changes after one mean a damaged log.
    if (const std::string damage = findChangeLogDamage(file + "-wal"); !damage.empty())
    {
        st = Error::make(ErrorCode::InternalError, damage);
        return nullptr;
    }
    if (sqlite3_open_v2(file.c_str(), &s->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    {
        st = s->error("cannot open storage");
        return nullptr;
    }
    sqlite3_busy_timeout(s->db_, 5000);
    // WAL with synchronous=NORMAL: a committed transaction is in the WAL file
    // before commit returns, so it survives the process being killed; the
    // file can never be left corrupt.
    const char* setup[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=NORMAL",
        "PRAGMA cache_size=-16384",
        "CREATE TABLE IF NOT EXISTS collections (id INTEGER PRIMARY KEY, db TEXT NOT NULL, name TEXT NOT NULL, UNIQUE(db, name))",
        "CREATE TABLE IF NOT EXISTS indexes (coll INTEGER NOT NULL, name TEXT NOT NULL, spec BLOB NOT NULL, PRIMARY KEY(coll, name))",
        "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value)",
        "CREATE TABLE IF NOT EXISTS image_changes (coll INTEGER NOT NULL, rid INTEGER NOT NULL, PRIMARY KEY(coll, rid)) WITHOUT ROWID",
    };
    for (const char* sql : setup)
    {
        Status e = s->exec(sql);
        if (!e.ok())
        {
            st = e;
            return nullptr;
        }
    }
    // The WAL is checkpointed by a thread of this storage's once it holds
    // this many pages (what wal_autocheckpoint would do on the committing
    // thread, inside its commit).
    sqlite3_wal_hook(s->db_, &Storage::walCommitted, s.get());
    if (fileSize(dbpath + "/" + markFileName) < 0)
    {
        Status marked = writeMark(dbpath);
        if (!marked.ok())
        {
            st = marked;
            return nullptr;
        }
    }
    s->imageToken_ = s->readImageToken();
    s->imageChanges_ = s->countImageChanges();
    return s;
}

Status Storage::error(const char* what)
{
    return failure(what, db_ != nullptr ? sqlite3_errmsg(db_) : "no database");
}

Status Storage::failure(const std::string& what, const char* message)
{
    // A full disk is told as such, with the folder, so that whoever wrote
    // can tell the user which disk to make room on.
    if (db_ != nullptr && (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_FULL)
    {
        const std::string folder = file_.substr(0, file_.find_last_of('/'));
        return Error::make(ErrorCode::OutOfDiskSpace, "No space left on device: the disk that holds " + folder + " is full (" + what + ": " + message + ")");
    }
    return Error::make(ErrorCode::InternalError, what + ": " + message);
}

Status Storage::exec(const char* sql)
{
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK)
    {
        Status st = failure("storage error", msg != nullptr ? msg : "unknown");
        sqlite3_free(msg);
        return st;
    }
    return Status::OK();
}

Status Storage::beforeWrite(int64_t collectionId, int64_t rowid)
{
    if (injectedFailure()) return Error::make(ErrorCode::InternalError, "storage error: injected failure");
    // The index image stays usable across a few document changes, which are
    // logged (in the same transaction) and applied to it at start-up. A
    // catalogue change, or too many changes, end it instead.
    if (imageToken_ == 0 || imageTokenCleared_) return Status::OK();
    if (rowid >= 0 && imageChanges_ + txnImageChanges_ < imageChangeLimit_)
    {
        sqlite3_stmt* s = statement("INSERT OR IGNORE INTO image_changes (coll, rid) VALUES (?, ?)");
        if (s == nullptr) return error("cannot log a change");
        StatementUse use(s);
        sqlite3_bind_int64(s, 1, collectionId);
        sqlite3_bind_int64(s, 2, rowid);
        if (sqlite3_step(s) != SQLITE_DONE) return error("cannot log a change");
        txnImageChanges_ += sqlite3_changes(db_);
        return Status::OK();
    }
    Status st = deleteImageRows();
    if (!st.ok()) return st;
    imageTokenCleared_ = true;
    return Status::OK();
}

Status Storage::deleteImageRows()
{
    Status st = exec("DELETE FROM meta WHERE key = 'indexImage'");
    return st.ok() ? exec("DELETE FROM image_changes") : st;
}

int64_t Storage::countImageChanges()
{
    sqlite3_stmt* s = statement("SELECT count(*) FROM image_changes");
    if (s == nullptr) return 0;
    StatementUse use(s);
    return sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
}

Status Storage::readImageChanges(std::map<int64_t, std::vector<int64_t>>& out)
{
    waitForWriter();
    sqlite3_stmt* s = statement("SELECT coll, rid FROM image_changes ORDER BY coll, rid");
    if (s == nullptr) return error("cannot read the change log");
    StatementUse use(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) out[sqlite3_column_int64(s, 0)].push_back(sqlite3_column_int64(s, 1));
    return rc == SQLITE_DONE ? Status::OK() : error("cannot read the change log");
}

int64_t Storage::readImageToken()
{
    sqlite3_stmt* s = statement("SELECT value FROM meta WHERE key = 'indexImage'");
    if (s == nullptr) return 0;
    StatementUse use(s);
    return sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
}

Status Storage::setImageToken(int64_t token)
{
    waitForWriter();
    Status st = exec("BEGIN IMMEDIATE");
    if (st.ok()) st = deleteImageRows();
    if (st.ok() && token != 0)
    {
        sqlite3_stmt* s = statement("INSERT OR REPLACE INTO meta (key, value) VALUES ('indexImage', ?)");
        if (s == nullptr)
            st = error("cannot record the index image");
        else
        {
            StatementUse use(s);
            sqlite3_bind_int64(s, 1, token);
            if (sqlite3_step(s) != SQLITE_DONE) st = error("cannot record the index image");
        }
    }
    if (st.ok()) st = exec("COMMIT");
    if (!st.ok())
    {
        if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
        return st;
    }
    imageToken_ = token;
    imageChanges_ = 0;
    imageTokenCleared_ = false;
    return Status::OK();
}

bool Storage::injectedFailure()
{
    int left = failingWrites_.load();
    while (left > 0 && !failingWrites_.compare_exchange_weak(left, left - 1)) {}
    if (left != 0)
    {
        ++failedWrites_;
        return true;
    }
    if (failAfter_.load() <= 0) return false;
    return --failAfter_ == 0;
}

sqlite3_stmt* Storage::statement(const std::string& sql)
{
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) return nullptr;
    statements_[sql] = s;
    return s;
}

Status Storage::loadCatalog(std::vector<CollectionRecord>& out)
{
    waitForWriter();
    sqlite3_stmt* s = statement("SELECT id, db, name FROM collections ORDER BY id");
    if (s == nullptr) return error("cannot read catalogue");
    {
        StatementUse use(s);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        {
            CollectionRecord r;
            r.id = sqlite3_column_int64(s, 0);
            r.db = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            r.name = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
            out.push_back(std::move(r));
        }
        if (rc != SQLITE_DONE) return error("cannot read catalogue");
    }
    sqlite3_stmt* ix = statement("SELECT name, spec FROM indexes WHERE coll = ? ORDER BY rowid");
    if (ix == nullptr) return error("cannot read indexes");
    for (auto& r : out)
    {
        StatementUse use(ix);
        sqlite3_bind_int64(ix, 1, r.id);
        int rc;
        while ((rc = sqlite3_step(ix)) == SQLITE_ROW)
        {
            IndexRecord rec;
            rec.name = reinterpret_cast<const char*>(sqlite3_column_text(ix, 0));
            rec.spec.assign(static_cast<const char*>(sqlite3_column_blob(ix, 1)), static_cast<size_t>(sqlite3_column_bytes(ix, 1)));
            r.indexes.push_back(std::move(rec));
        }
        if (rc != SQLITE_DONE) return error("cannot read indexes");
    }
    return Status::OK();
}

Status Storage::loadDocuments(int64_t collectionId, const std::function<void(int64_t, const uint8_t*, uint32_t)>& fn)
{
    waitForWriter();
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT rid, doc FROM " + tableName(collectionId) + " ORDER BY rid";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return error("cannot read documents");
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        fn(sqlite3_column_int64(s, 0), static_cast<const uint8_t*>(sqlite3_column_blob(s, 1)), static_cast<uint32_t>(sqlite3_column_bytes(s, 1)));
    sqlite3_finalize(s);
    return rc == SQLITE_DONE ? Status::OK() : error("cannot read documents");
}

Status Storage::loadDocumentsInParts(int64_t collectionId, unsigned readers, unsigned parts, const PartLoader& fn)
{
    waitForWriter();
    int64_t low = 0, high = -1;
    {
        // each bound on its own is one step down the tree; together in one
        // select, or with a count, they are a pass over every page of the
        // table on this one thread before the readers start
        sqlite3_stmt* s = nullptr;
        const std::string table = tableName(collectionId);
        const std::string sql = "SELECT (SELECT min(rid) FROM " + table + "), (SELECT max(rid) FROM " + table + ")";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return error("cannot read documents");
        if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL)
        {
            low = sqlite3_column_int64(s, 0);
            high = sqlite3_column_int64(s, 1);
        }
        sqlite3_finalize(s);
    }
    // rowids are dense in practice: their span stands for the count (a
    // sparse table only gets readers whose ranges hold little)
    const int64_t count = high >= low ? high - low + 1 : 0;
    // small collections are not worth the threads
    const int64_t perReader = 20000;
    readers = static_cast<unsigned>(std::max<int64_t>(1, std::min<int64_t>(readers, count / perReader)));
    if (readers <= 1 || high < low)
        return loadDocuments(collectionId, [&fn](int64_t rowid, const uint8_t* data, uint32_t len) { fn(0, 0, rowid, data, len); });
    parts = std::max(parts, readers);

    // rowids are dense in practice: equal rowid ranges are near-equal work.
    // The readers take the next part as they finish one, so that one
    // that got less of the cores (the index image loads beside them) does
    // not hold up the start-up with a whole share still to read
    const int64_t span = (high - low) / static_cast<int64_t>(parts) + 1;
    std::vector<Status> results(readers);
    std::atomic<unsigned> next{0};
    std::vector<std::thread> threads;
    for (unsigned r = 0; r < readers; ++r)
        threads.emplace_back([this, r, parts, span, low, collectionId, &next, &fn, &results] {
            sqlite3* reader = nullptr;
            if (sqlite3_open_v2(file_.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                ReadAheadVfs::registered() ? ReadAheadVfs::name : nullptr) != SQLITE_OK)
            {
                results[r] = Error::make(ErrorCode::InternalError, std::string("cannot read documents: ") + sqlite3_errmsg(reader));
                sqlite3_close(reader);
                next = parts; // the others stop after their part
                return;
            }
            sqlite3_stmt* s = nullptr;
            const std::string sql = "SELECT rid, doc FROM " + tableName(collectionId) + " WHERE rid >= ? AND rid < ? ORDER BY rid";
            int rc = sqlite3_prepare_v2(reader, sql.c_str(), -1, &s, nullptr);
            for (unsigned p; rc == SQLITE_OK && (p = next++) < parts;)
            {
                const int64_t from = low + span * static_cast<int64_t>(p), to = from + span;
                sqlite3_bind_int64(s, 1, from);
                sqlite3_bind_int64(s, 2, to);
                while ((rc = sqlite3_step(s)) == SQLITE_ROW)
                    fn(p, r, sqlite3_column_int64(s, 0), static_cast<const uint8_t*>(sqlite3_column_blob(s, 1)),
                       static_cast<uint32_t>(sqlite3_column_bytes(s, 1)));
                if (rc == SQLITE_DONE) rc = sqlite3_reset(s);
            }
            if (rc != SQLITE_OK)
            {
                results[r] = Error::make(ErrorCode::InternalError, std::string("cannot read documents: ") + sqlite3_errmsg(reader));
                next = parts;
            }
            sqlite3_finalize(s);
            sqlite3_close(reader);
        });
    for (auto& t : threads) t.join();
    for (auto& r : results)
        if (!r.ok()) return r;
    return Status::OK();
}

Status Storage::createCollection(const std::string& db, const std::string& name, int64_t& id)
{
    waitForWriter();
    if (Status w = beforeWrite(); !w.ok()) return w;
    sqlite3_stmt* s = statement("INSERT INTO collections (db, name) VALUES (?, ?)");
    if (s == nullptr) return error("cannot create collection");
    {
        StatementUse use(s);
        sqlite3_bind_text(s, 1, db.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_DONE) return error("cannot create collection");
    }
    id = sqlite3_last_insert_rowid(db_);
    const std::string sql = "CREATE TABLE IF NOT EXISTS " + tableName(id) + " (rid INTEGER PRIMARY KEY, doc BLOB NOT NULL)";
    return exec(sql.c_str());
}

Status Storage::dropCollection(int64_t id)
{
    waitForWriter();
    if (Status w = beforeWrite(); !w.ok()) return w;
    for (auto it = statements_.begin(); it != statements_.end();)
    {
        if (it->first.find(" " + tableName(id) + " ") != std::string::npos)
        {
            sqlite3_finalize(it->second);
            it = statements_.erase(it);
        }
        else
            ++it;
    }
    const std::string a = "DROP TABLE IF EXISTS " + tableName(id);
    const std::string b = "DELETE FROM indexes WHERE coll = " + std::to_string(id);
    const std::string c = "DELETE FROM collections WHERE id = " + std::to_string(id);
    for (const std::string* sql : {&a, &b, &c})
    {
        Status st = exec(sql->c_str());
        if (!st.ok()) return st;
    }
    return Status::OK();
}

Status Storage::putIndex(int64_t collectionId, const std::string& name, const std::string& spec)
{
    waitForWriter();
    if (Status w = beforeWrite(); !w.ok()) return w;
    sqlite3_stmt* s = statement("INSERT OR REPLACE INTO indexes (coll, name, spec) VALUES (?, ?, ?)");
    if (s == nullptr) return error("cannot store index");
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, collectionId);
    sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 3, spec.data(), static_cast<int>(spec.size()), SQLITE_TRANSIENT);
    return sqlite3_step(s) == SQLITE_DONE ? Status::OK() : error("cannot store index");
}

Status Storage::deleteIndex(int64_t collectionId, const std::string& name)
{
    waitForWriter();
    if (Status w = beforeWrite(); !w.ok()) return w;
    sqlite3_stmt* s = statement("DELETE FROM indexes WHERE coll = ? AND name = ?");
    if (s == nullptr) return error("cannot drop index");
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, collectionId);
    sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    return sqlite3_step(s) == SQLITE_DONE ? Status::OK() : error("cannot drop index");
}

Status Storage::insertDocument(int64_t collectionId, int64_t rowid, const DocPtr& doc)
{
    if (!writeBehind_) return insertNow(collectionId, rowid, doc->data(), static_cast<uint32_t>(doc->size()));
    queue(QueuedWrite::Kind::insert, collectionId, rowid, doc);
    return Status::OK();
}

Status Storage::updateDocument(int64_t collectionId, int64_t rowid, const DocPtr& doc)
{
    if (!writeBehind_) return updateNow(collectionId, rowid, doc->data(), static_cast<uint32_t>(doc->size()));
    queue(QueuedWrite::Kind::update, collectionId, rowid, doc);
    return Status::OK();
}

Status Storage::deleteDocument(int64_t collectionId, int64_t rowid)
{
    if (!writeBehind_) return deleteNow(collectionId, rowid);
    queue(QueuedWrite::Kind::remove, collectionId, rowid, DocPtr());
    return Status::OK();
}

Status Storage::insertNow(int64_t collectionId, int64_t rowid, const uint8_t* data, uint32_t len)
{
    if (Status w = beforeWrite(collectionId, rowid); !w.ok()) return w;
    sqlite3_stmt* s = statement("INSERT INTO " + tableName(collectionId) + " (rid, doc) VALUES (?, ?)");
    if (s == nullptr) return error("cannot write document");
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, rowid);
    sqlite3_bind_blob(s, 2, data, static_cast<int>(len), SQLITE_STATIC);
    return sqlite3_step(s) == SQLITE_DONE ? Status::OK() : error("cannot write document");
}

Status Storage::updateNow(int64_t collectionId, int64_t rowid, const uint8_t* data, uint32_t len)
{
    if (Status w = beforeWrite(collectionId, rowid); !w.ok()) return w;
    sqlite3_stmt* s = statement("UPDATE " + tableName(collectionId) + " SET doc = ? WHERE rid = ?");
    if (s == nullptr) return error("cannot write document");
    StatementUse use(s);
    sqlite3_bind_blob(s, 1, data, static_cast<int>(len), SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, rowid);
    return sqlite3_step(s) == SQLITE_DONE ? Status::OK() : error("cannot write document");
}

Status Storage::deleteNow(int64_t collectionId, int64_t rowid)
{
    if (Status w = beforeWrite(collectionId, rowid); !w.ok()) return w;
    sqlite3_stmt* s = statement("DELETE FROM " + tableName(collectionId) + " WHERE rid = ?");
    if (s == nullptr) return error("cannot delete document");
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, rowid);
    return sqlite3_step(s) == SQLITE_DONE ? Status::OK() : error("cannot delete document");
}

// ---------------------------------------------------------------- write-behind

void Storage::beginWriteBehind()
{
    waitForWriter();
    std::lock_guard<std::mutex> lock(writerMutex_);
    writerFailed_ = false;
    writerError_ = Status::OK();
    writerErrorTag_ = -1;
    writeBehind_ = true;
    if (!writer_.joinable()) writer_ = std::thread([this] { runWriter(); });
}

Status Storage::endWriteBehind(int64_t& failedTag)
{
    waitForWriter();
    std::lock_guard<std::mutex> lock(writerMutex_);
    writeBehind_ = false;
    failedTag = writerErrorTag_;
    Status st = writerError_;
    writerFailed_ = false;
    writerError_ = Status::OK();
    writerErrorTag_ = -1;
    return st;
}

void Storage::queue(QueuedWrite::Kind kind, int64_t collectionId, int64_t rowid, const DocPtr& doc)
{
    // the document's block is shared, not copied: it never changes, and the
    // writer lets go of it once written
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(writerMutex_);
        if (writerFailed_) return; // dropped: an earlier write failed
        queued_.push_back(QueuedWrite{kind, collectionId, rowid, writeTag_, doc});
        // the writer is woken for a handful of writes at a time, not for each
        wake = !writerBusy_ && queued_.size() >= 16;
    }
    // woken after the lock is let go: woken under it, the writer ran only to
    // wait for the lock the caller still held
    if (wake) writerWake_.notify_one();
}

void Storage::waitForWriter()
{
    if (!writer_.joinable()) return;
    std::unique_lock<std::mutex> lock(writerMutex_);
    if (queued_.empty() && !writerBusy_) return;
    writerWake_.notify_one();
    writerIdle_.wait(lock, [this] { return queued_.empty() && !writerBusy_; });
}

void Storage::runWriter()
{
    // The pages a transaction changed are written to the WAL at its commit,
    // on the committing thread, which the command's reply waits for. The
    // writer writes them out as it goes instead, a piece at a time, while
    // the command's next statements run: the commit then writes only the
    // last piece and the pages changed again since (their frames are
    // rewritten in place, and the commit sums the frames after the first of
    // them again, which costs less than writing them). Frames written before
    // the commit are not part of the database until it (a rollback or a
    // crash leaves them out), and the commit reports any failure to write.
    constexpr size_t flushEvery = 128 * 1024;
    size_t unflushed = 0;
    yieldToWaker();
    std::vector<QueuedWrite> writes;
    std::unique_lock<std::mutex> lock(writerMutex_);
    for (;;)
    {
        writerWake_.wait(lock, [this] { return writerStopping_ || !queued_.empty(); });
        if (queued_.empty()) return;
        writes.swap(queued_);
        writerBusy_ = true;
        const bool failed = writerFailed_;
        lock.unlock();
        Status st;
        size_t i = 0;
        if (!failed)
        {
            for (; i < writes.size(); ++i)
            {
                const QueuedWrite& w = writes[i];
                const auto len = w.doc ? static_cast<uint32_t>(w.doc->size()) : 0;
                switch (w.kind)
                {
                    case QueuedWrite::Kind::insert: st = insertNow(w.collectionId, w.rowid, w.doc->data(), len); break;
                    case QueuedWrite::Kind::update: st = updateNow(w.collectionId, w.rowid, w.doc->data(), len); break;
                    case QueuedWrite::Kind::remove: st = deleteNow(w.collectionId, w.rowid); break;
                }
                if (!st.ok()) break;
                unflushed += len;
            }
            if (st.ok() && unflushed >= flushEvery)
            {
                sqlite3_db_cacheflush(db_); // a failure to write shows at the commit
                unflushed = 0;
            }
        }
        const int64_t failedTag = !st.ok() ? writes[i].tag : -1;
        writes.clear();
        lock.lock();
        if (!st.ok())
        {
            writerFailed_ = true;
            writerError_ = st;
            writerErrorTag_ = failedTag;
            queued_.clear();
        }
        writerBusy_ = false;
        writerIdle_.notify_all();
    }
}

Status Storage::begin()
{
    waitForWriter();
    imageTokenCleared_ = false;
    txnImageChanges_ = 0;
    return exec("BEGIN IMMEDIATE");
}

Status Storage::commit()
{
    waitForWriter();
    if (injectedFailure())
    {
        rollback();
        return Error::make(ErrorCode::InternalError, "storage error: injected failure at commit");
    }
    Status st = exec("COMMIT");
    if (!st.ok())
    {
        rollback();
        return st;
    }
    if (imageTokenCleared_)
    {
        imageToken_ = 0;
        imageChanges_ = 0;
    }
    else
        imageChanges_ += txnImageChanges_;
    imageTokenCleared_ = false;
    txnImageChanges_ = 0;
    ++changes_;
    return st;
}

namespace {
constexpr int checkpointPages = 4000;
}

int Storage::walCommitted(void* self, sqlite3* db, const char* name, int pages)
{
    if (pages < checkpointPages) return SQLITE_OK;
    auto* storage = static_cast<Storage*>(self);
    std::unique_lock<std::mutex> lock(storage->checkpointMutex_);
    if (storage->checkpointerFailed_)
    {
        // no connection of its own: checkpoint here, as SQLite's own hook does
        if (!storage->checkpointsHeld_) sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    storage->checkpointWanted_ = true;
    if (!storage->checkpointer_.joinable()) storage->checkpointer_ = std::thread([storage] { storage->runCheckpointer(); });
    storage->checkpointWake_.notify_one();
    return SQLITE_OK;
}

void Storage::runCheckpointer()
{
    yieldToWaker();
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(file_.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    {
        sqlite3_close(connection);
        std::lock_guard<std::mutex> lock(checkpointMutex_);
        checkpointerFailed_ = true;
        return;
    }
    sqlite3_busy_timeout(connection, 5000);
    // a first read opens the WAL; until then a checkpoint finds nothing to do
    sqlite3_exec(connection, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    std::unique_lock<std::mutex> lock(checkpointMutex_);
    for (;;)
    {
        checkpointWake_.wait(lock, [this] { return checkpointerStopping_ || (checkpointWanted_ && !checkpointsHeld_); });
        if (checkpointerStopping_) break;
        checkpointWanted_ = false;
        // taken before the flags are let go: a hold from now on waits for it
        std::unique_lock<std::mutex> running(checkpointRunning_);
        lock.unlock();
        // PASSIVE: never waits for the writer, which goes on committing meanwhile
        sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        ++checkpointsRun_;
        running.unlock();
        lock.lock();
    }
    lock.unlock();
    sqlite3_close(connection);
}

void Storage::holdCheckpoints(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(checkpointMutex_);
        checkpointsHeld_ = hold;
        if (!hold) checkpointWake_.notify_one();
    }
    if (hold) std::lock_guard<std::mutex> running(checkpointRunning_); // waits for one under way
}

void Storage::rollback()
{
    waitForWriter();
    // the token's deletion and logged changes are undone with the changes they went with
    imageTokenCleared_ = false;
    txnImageChanges_ = 0;
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
}

bool Storage::inTransaction()
{
    waitForWriter();
    return sqlite3_get_autocommit(db_) == 0;
}

Status Storage::checkpoint()
{
    waitForWriter();
    std::lock_guard<std::mutex> running(checkpointRunning_); // never beside the background one
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) != SQLITE_OK)
        return error("checkpoint failed");
    return Status::OK();
}

} // namespace docserver
