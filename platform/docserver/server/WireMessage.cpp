/*
 * Turns the bytes of one request into a WireRequest and builds the bytes of replies.
 * parseWireMessage checks the header and hands the rest to the OP_MSG or OP_QUERY parser, each of
 * which checks lengths before it reads what they cover. For OP_MSG, sections are first checked in
 * place as pointers into the message, then written once into a merged body, so the buffer must
 * stay unchanged during the call. Large document sequences are checked by a pool of threads shared
 * by the whole process. Replies start with an empty length field that is filled in last.
 */
#include "WireMessage.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace docserver {
namespace {
// Assembles the value byte by byte, so alignment and the host's byte order do not matter: 10 01 00
// 00 in hex gives 272. The caller must have made sure that four bytes are there. The shifts are
// done unsigned because the top byte may reach the sign bit.
int32_t readInt32(const uint8_t* p)
{
    uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(v);
}

void writeInt32(std::vector<uint8_t>& out, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
    out.push_back(static_cast<uint8_t>((v >> 16) & 0xff));
    out.push_back(static_cast<uint8_t>((v >> 24) & 0xff));
}

void writeInt64(std::vector<uint8_t>& out, int64_t value)
{
    const auto v = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xff));
}

/** A header with its length left 0 (patchLength fills it in). */
std::vector<uint8_t> startMessage(int32_t requestId, int32_t responseTo, int32_t opCode, size_t bodySize)
{
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(wire::headerSize) + bodySize);
    writeInt32(out, 0);
    writeInt32(out, requestId);
    writeInt32(out, responseTo);
    writeInt32(out, opCode);
    return out;
}

// Must run after the last byte is appended, since the length counts the whole message including
// the header. An OP_MSG reply with a 5-byte document has 16 + 5 + 5 = 26 bytes.
void patchLength(std::vector<uint8_t>& out)
{
    const auto len = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<uint8_t>((len >> (8 * i)) & 0xff);
}

/** Length of the cstring at p within end, excluding its NUL; -1 when unterminated. */
long cstringLength(const uint8_t* p, const uint8_t* end)
{
    const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
    return nul == nullptr ? -1 : static_cast<const uint8_t*>(nul) - p;
}

/** Checks the length of the document at p (bounded by end) and returns it, or 0. */
uint32_t checkedLength(const uint8_t* p, const uint8_t* end, std::string& error)
{
    // The smallest BSON document is 5 bytes, a length and a closing NUL, which leaves 0 free to
    // mean failure.
    if (end - p < 5)
    {
        error = "document runs past the end of the message";
        return 0;
    }
    const int32_t len = readInt32(p);
    // The signed comparison also catches negative lengths, before the cast to unsigned would make
    // them huge.
    if (len < 5 || len > end - p)
    {
        error = "invalid document length";
        return 0;
    }
    // Allows 16 KiB above the stated maximum: 16777216 + 16384 = 16793600 bytes still pass.
    if (len > wire::maxBsonObjectSize + 16 * 1024)
    {
        error = "document is larger than the maximum BSON object size";
        return 0;
    }
    return static_cast<uint32_t>(len);
}

/** Checks the document at p (bounded by end) and returns its length, or 0. */
uint32_t checkedDocument(const uint8_t* p, const uint8_t* end, std::string& error)
{
    const uint32_t len = checkedLength(p, end, error);
    if (len == 0)
        return 0;
    // Runs only after the length is known to fit, so the validator is never given a range past
    // end.
    if (!isValidBson(p, len))
    {
        error = "invalid BSON document";
        return 0;
    }
    return len;
}

/** Threads that check the documents of large messages beside the
    connection's own thread (a bulk write of a thousand documents is a
    megabyte to check before any of it runs). They live as long as the
    process. */
class SequenceCheckers
{
public:
    static SequenceCheckers& instance()
    {
        static SequenceCheckers checkers;
        return checkers;
    }

    // At most three helpers, leaving one core for the calling thread: 8 cores give 3, 2 give 1.
    // hardware_concurrency may return 0 when unknown; the inner max turns that into 1, so the
    // unsigned subtraction cannot wrap.
    static size_t helpers() { return std::min(3u, std::max(1u, std::thread::hardware_concurrency()) - 1); }

    /** Runs part(0 .. parts-1), part 0 on this thread, and waits for all. */
    void run(size_t parts, const std::function<void(size_t)>& part)
    {
        // Lives on the caller's stack, and queued tasks refer to it and to part, so run must not
        // return before left reaches 0.
        struct Latch
        {
            std::mutex mutex;
            std::condition_variable done;
            size_t left = 0;
        } latch;
        // Needs parts of at least 1, or the unsigned count wraps; checkedSequence calls run only
        // with more than one.
        latch.left = parts - 1;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Threads are started on first need and shared by all callers; the mutex keeps two
            // connections from starting too many. New threads block on this mutex until the tasks
            // are queued.
            while (threads.size() < helpers())
                threads.emplace_back([this] { work(); });
            for (size_t i = 1; i < parts; ++i)
                tasks.emplace_back([&part, &latch, i] {
                    part(i);
                    // Counting down and notifying under the latch's mutex keeps the waiting thread
                    // from returning, and so destroying the latch, while this task still uses it.
                    std::lock_guard<std::mutex> held(latch.mutex);
                    if (--latch.left == 0)
                        latch.done.notify_one();
                });
        }
        wake.notify_all();
        part(0);
        std::unique_lock<std::mutex> lock(latch.mutex);
        latch.done.wait(lock, [&latch] { return latch.left == 0; });
    }

    ~SequenceCheckers()
    {
        {
            // stopping changes under the mutex so that a worker cannot miss it between testing its
            // condition and going to sleep.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto& t : threads)
            t.join();
    }

private:
    // Holds the mutex while it looks at the queue and releases it while a task runs, so that other
    // workers can take tasks and run can add more.
    void work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            wake.wait(lock, [this] { return stopping || !tasks.empty(); });
            // An empty queue after the wait means stopping is set; tasks still queued at shutdown
            // are run first.
            if (tasks.empty())
                return;
            auto task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::vector<std::thread> threads;
    bool stopping = false;
};

/** Checks the documents of a sequence from q to end and returns false with
    the error checking them one by one in order gives: their lengths first,
    then the contents of the documents before the first wrong length, a
    large sequence's on several threads. */
bool checkedSequence(const uint8_t* q, const uint8_t* end, std::string& error)
{
    // Each document's start depends on the length of the one before, so this walk is sequential;
    // only the content checks can be shared out.
    std::vector<const uint8_t*> starts;
    std::string lengthError;
    const uint8_t* const first = q;
    while (q < end)
    {
        // Kept apart from error because an invalid document earlier in the sequence must be
        // reported first.
        const uint32_t len = checkedLength(q, end, lengthError);
        if (len == 0)
            break;
        starts.push_back(q);
        q += len;
    }
    // the first document that is not valid, in each part
    constexpr size_t largeSequence = 256 * 1024;
    // Both conditions must hold for threads to be used: enough bytes to be worth the hand-over and
    // enough documents to split. With no helpers this is 1 in either case.
    const size_t parts = static_cast<size_t>(q - first) >= largeSequence && starts.size() >= 64 ? SequenceCheckers::helpers() + 1 : 1;
    // starts.size() stands for "none found", being one past the last index.
    std::vector<size_t> invalid(parts, starts.size());
    const auto check = [&](size_t part) {
        // Neighbouring parts share their bounds, so no document is skipped or checked twice: 70
        // documents in 4 parts give 0-17, 17-35, 35-52 and 52-70, upper bounds excluded. Each part
        // writes only its own slot of invalid, so no lock is needed.
        const size_t from = starts.size() * part / parts, to = starts.size() * (part + 1) / parts;
        for (size_t i = from; i < to; ++i)
            if (!isValidBson(starts[i], static_cast<size_t>(readInt32(starts[i]))))
            {
                invalid[part] = i;
                return;
            }
    };
    if (parts > 1)
        SequenceCheckers::instance().run(parts, check);
    else
        check(0);
    // An empty sequence passes: the minimum is then 0, which is not below a size of 0.
    if (*std::min_element(invalid.begin(), invalid.end()) < starts.size())
    {
        error = "invalid BSON document";
        return false;
    }
    if (!lengthError.empty())
    {
        error = lengthError;
        return false;
    }
    return true;
}

bool parseOpMsg(const uint8_t* p, const uint8_t* end, WireRequest& out, std::string& error)
{
    if (end - p < 4)
    {
        error = "OP_MSG without flags";
        return false;
    }
    // Bits 16-31 are optional and ignored here, so msgExhaustAllowed does not fail a message.
    const auto flags = static_cast<uint32_t>(readInt32(p));
    p += 4;
    // Bits 0-15 are required: a flag we do not know must fail the message.
    if ((flags & 0xffffu & ~(wire::msgChecksumPresent | wire::msgMoreToCome)) != 0)
    {
        error = "OP_MSG contains unknown required flag bits";
        return false;
    }
    if ((flags & wire::msgChecksumPresent) != 0)
    {
        if (end - p < 4)
        {
            error = "OP_MSG checksum missing";
            return false;
        }
        end -= 4; // the CRC-32C trails the sections; TCP already guards the bytes
    }
    out.moreToCome = (flags & wire::msgMoreToCome) != 0;

    // Points into the message and owns nothing; null means no body section has been seen yet.
    // Sections may come in any order, so merging waits until all are read.
    const uint8_t* bodyData = nullptr;
    uint32_t bodyLen = 0;
    struct Sequence
    {
        std::string identifier;
        const uint8_t* data;
        const uint8_t* end;
    };
    std::vector<Sequence> sequences;

    while (p < end)
    {
        const uint8_t kind = *p++;
        if (kind == 0)
        {
            if (bodyData != nullptr)
            {
                error = "OP_MSG has more than one body section";
                return false;
            }
            bodyLen = checkedDocument(p, end, error);
            if (bodyLen == 0)
                return false;
            bodyData = p;
            p += bodyLen;
        }
        else if (kind == 1)
        {
            if (end - p < 4)
            {
                error = "truncated document sequence";
                return false;
            }
            const int32_t size = readInt32(p);
            // The size counts its own four bytes, hence the minimum of 5 and the end at p + size.
            if (size < 5 || size > end - p)
            {
                error = "invalid document sequence size";
                return false;
            }
            const uint8_t* seqEnd = p + size;
            const uint8_t* q = p + 4;
            const long idLen = cstringLength(q, seqEnd);
            // Refuses an unterminated identifier (-1) and an empty one (0). Otherwise the NUL lies
            // before seqEnd, so stepping over it stays within the section.
            if (idLen <= 0)
            {
                error = "invalid document sequence identifier";
                return false;
            }
            Sequence seq{std::string(reinterpret_cast<const char*>(q), static_cast<size_t>(idLen)), nullptr, seqEnd};
            q += idLen + 1;
            seq.data = q;
            if (!checkedSequence(q, seqEnd, error))
                return false;
            sequences.push_back(std::move(seq));
            p = seqEnd;
        }
        else
        {
            error = "unknown OP_MSG section kind " + std::to_string(kind);
            return false;
        }
    }

    if (bodyData == nullptr)
    {
        error = "OP_MSG has no body section";
        return false;
    }

    bson_t body;
    if (!bson_init_static(&body, bodyData, bodyLen))
    {
        error = "invalid BSON document";
        return false;
    }
    if (sequences.empty())
    {
        out.body = std::make_unique<OwnedBson>(&body);
        return true;
    }

    // The body and the sequences' arrays are written once into a buffer of
    // the merged size (appending document by document copied the growing
    // body again at each doubling).
    const auto digits = [](uint32_t i) {
        // Array keys are decimal indexes: 9 takes one character and 10 takes two. The sizes added
        // up here must match the keys written later.
        size_t n = 1;
        for (; i >= 10; i /= 10)
            ++n;
        return n;
    };
    // Adds up the exact merged size, because the buffer is reserved once and then filled without
    // further bounds checks. Two 5-byte documents under "documents" add 16 for the array itself, 2
    // * 3 for types and keys, and 10 for contents: 32 bytes.
    size_t total = bodyLen;
    for (size_t s = 0; s < sequences.size(); ++s)
    {
        const auto& seq = sequences[s];
        // Merging would give the body two fields of one name, so the identifier is compared with
        // the body's fields and with the sequences before it.
        bool repeated = bson_has_field(&body, seq.identifier.c_str());
        for (size_t t = 0; t < s && !repeated; ++t)
            repeated = sequences[t].identifier == seq.identifier;
        if (repeated)
        {
            error = "duplicate field '" + seq.identifier + "' in OP_MSG body and document sequence";
            return false;
        }
        total += 1 + seq.identifier.size() + 1 + 4 + 1; // type, name, length, end of the array
        uint32_t index = 0;
        for (const uint8_t* q = seq.data; q < seq.end; q += readInt32(q))
            total += 1 + digits(index++) + 1; // type and key of each element
        total += static_cast<size_t>(seq.end - seq.data);
    }
    // BSON stores its length as a signed 32-bit number; this must be checked before total is
    // narrowed for the reservation.
    if (total > static_cast<size_t>(INT32_MAX))
    {
        error = "OP_MSG too large";
        return false;
    }
    out.body = std::make_unique<OwnedBson>();
    // Also sets the document's length to total, so the code below must fill exactly that many
    // bytes.
    uint8_t* w = bson_reserve_buffer(out.body->get(), static_cast<uint32_t>(total));
    if (w == nullptr)
    {
        error = "OP_MSG too large";
        return false;
    }
    const auto putInt32 = [](uint8_t* at, size_t value) {
        for (int b = 0; b < 4; ++b)
            at[b] = static_cast<uint8_t>((value >> (8 * b)) & 0xff);
    };
    // Leaves out the body's closing NUL so that the arrays follow as further fields. The old
    // length copied with it is replaced at the end.
    size_t pos = bodyLen - 1;
    std::memcpy(w, bodyData, pos);
    for (const auto& seq : sequences)
    {
        w[pos++] = BSON_TYPE_ARRAY;
        std::memcpy(w + pos, seq.identifier.c_str(), seq.identifier.size() + 1);
        pos += seq.identifier.size() + 1;
        // Skips the array's length, which is known only once its elements are written.
        const size_t arrayStart = pos;
        pos += 4;
        uint32_t index = 0;
        for (const uint8_t* q = seq.data; q < seq.end;)
        {
            const auto len = static_cast<uint32_t>(readInt32(q));
            w[pos++] = BSON_TYPE_DOCUMENT;
            char keyBuffer[16];
            const char* key = nullptr;
            // libbson may point key at a constant string instead of filling keyBuffer, so the copy
            // must read from key. keyLen leaves out the NUL.
            const size_t keyLen = bson_uint32_to_string(index++, &key, keyBuffer, sizeof(keyBuffer));
            std::memcpy(w + pos, key, keyLen + 1);
            pos += keyLen + 1;
            std::memcpy(w + pos, q, len);
            pos += len;
            q += len;
        }
        w[pos++] = 0;
        // The array's length counts its own four bytes and closing NUL: two 5-byte documents give
        // 4 + 2 * (3 + 5) + 1 = 21.
        putInt32(w + arrayStart, pos - arrayStart);
    }
    w[pos++] = 0;
    putInt32(w, pos);
    return true;
}

bool parseOpQuery(const uint8_t* p, const uint8_t* end, WireRequest& out, std::string& error)
{
    if (end - p < 4)
    {
        error = "truncated OP_QUERY";
        return false;
    }
    p += 4; // flags
    const long nsLen = cstringLength(p, end);
    if (nsLen <= 0)
    {
        error = "invalid OP_QUERY namespace";
        return false;
    }
    out.queryNamespace.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(nsLen));
    p += nsLen + 1;
    if (end - p < 8)
    {
        error = "truncated OP_QUERY";
        return false;
    }
    p += 8; // numberToSkip, numberToReturn
    const uint32_t len = checkedDocument(p, end, error);
    if (len == 0)
        return false;
    bson_t query;
    bson_init_static(&query, p, len);
    p += len;
    // A field selector is checked but not kept in the request.
    if (p < end && checkedDocument(p, end, error) == 0) // optional field selector
        return false;

    // A command may come wrapped as {$query: {...}, $readPreference: ...}.
    bson_iter_t it;
    // Only the inner document becomes the body, so fields beside $query are dropped. If $query is
    // not a document, the query is taken whole.
    if (bson_iter_init_find(&it, &query, "$query") && BSON_ITER_HOLDS_DOCUMENT(&it))
    {
        uint32_t innerLen = 0;
        const uint8_t* innerData = nullptr;
        bson_iter_document(&it, &innerLen, &innerData);
        bson_t inner;
        bson_init_static(&inner, innerData, innerLen);
        out.body = std::make_unique<OwnedBson>(&inner);
    }
    else
    {
        out.body = std::make_unique<OwnedBson>(&query);
    }
    return true;
}
} // namespace

// Returns the number as sent, which may be negative or huge; parseWireMessage does the range
// check.
int32_t messageLengthFromHeader(const uint8_t* header)
{
    return readInt32(header);
}

bool parseWireMessage(const uint8_t* data, size_t size, WireRequest& out, std::string& error)
{
    out = WireRequest();
    if (size < static_cast<size_t>(wire::headerSize))
    {
        error = "message shorter than its header";
        return false;
    }
    const int32_t length = readInt32(data);
    // The range tests come first, so a negative length never reaches the cast. The buffer must
    // hold exactly one message, with no bytes of the next.
    if (length < wire::headerSize || length > wire::maxMessageSizeBytes || static_cast<size_t>(length) != size)
    {
        error = "invalid message length " + std::to_string(length);
        return false;
    }
    // Set before the body is parsed, so both are filled in even when the body is then refused. The
    // field at offset 8, responseTo, is not read.
    out.requestId = readInt32(data + 4);
    out.opCode = readInt32(data + 12);
    const uint8_t* p = data + wire::headerSize;
    const uint8_t* end = data + size;

    switch (out.opCode)
    {
        case wire::opMsg: return parseOpMsg(p, end, out, error);
        case wire::opQuery: return parseOpQuery(p, end, out, error);
        default: break;
    }
    error = "unsupported operation code " + std::to_string(out.opCode);
    return false;
}

std::vector<uint8_t> buildMsgReply(int32_t requestId, int32_t responseTo, const bson_t* reply)
{
    // The 5 bytes before the document are the flags (4) and the section kind (1).
    std::vector<uint8_t> out = startMessage(requestId, responseTo, wire::opMsg, 5 + reply->len);
    writeInt32(out, 0); // flags
    out.push_back(0);   // kind 0: body
    const uint8_t* data = bson_get_data(reply);
    out.insert(out.end(), data, data + reply->len);
    patchLength(out);
    return out;
}

std::vector<uint8_t> buildQueryReply(int32_t requestId, int32_t responseTo, const bson_t* reply, int32_t responseFlags)
{
    // The 20 bytes before the document are flags (4), cursor id (8), starting position (4) and
    // count (4).
    std::vector<uint8_t> out = startMessage(requestId, responseTo, wire::opReply, 20 + reply->len);
    writeInt32(out, responseFlags);
    writeInt64(out, 0); // cursorID
    writeInt32(out, 0); // startingFrom
    writeInt32(out, 1); // numberReturned
    const uint8_t* data = bson_get_data(reply);
    out.insert(out.end(), data, data + reply->len);
    patchLength(out);
    return out;
}
} // namespace docserver
