#pragma once

#include "BsonView.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace bsoncxx::builder
{
/** A document written front to back into memory that it keeps from one
    document to the next: clear() starts the next document without freeing,
    so a loop that builds one document per record allocates only while the
    largest document so far grows. Embedded documents and arrays are written
    in place between begin_document()/begin_array() and end(); inside an
    array, index() is the key of the next element. Keys and texts are taken
    as given (no UTF-8 check), as the basic builder does, and the bytes are
    the same as that builder's.

    Appends throw bsoncxx::exception when the document would grow past the
    BSON size limit or a key holds a zero byte. Used by one thread at a
    time. */
class writer
{
public:
    writer();
    ~writer();
    writer (const writer&) = delete;
    writer& operator= (const writer&) = delete;

    /** Starts an empty document; any open levels are dropped. */
    void clear() noexcept;

    void utf8 (std::string_view key, std::string_view text);
    void int32 (std::string_view key, std::int32_t value);
    void int64 (std::string_view key, std::int64_t value);
    void real (std::string_view key, double value);
    void boolean (std::string_view key, bool value);
    /** A BSON date: milliseconds since 1970-01-01 UTC. */
    void date (std::string_view key, std::int64_t millis);

    void begin_document (std::string_view key);
    void begin_array (std::string_view key);
    /** Closes the innermost open document or array. */
    void end();

    /** The key of the next element of the open array ("0", "1", ...); valid
        until the next call of index(). */
    std::string_view index();

    /** The finished document; only meaningful once every begun level has
        ended. Valid until the next change of the writer. */
    document::view view() const noexcept;

    /** Whether every key written since clear() is non-empty and valid UTF-8,
        and every text valid UTF-8 (zero bytes allowed): everything that the
        driver's own check of an update document looks at below its top
        level. ASCII is recognised without decoding. */
    bool keys_and_texts_valid() const noexcept;

private:
    struct State;
    std::unique_ptr<State> state;
};
} // namespace bsoncxx::builder
