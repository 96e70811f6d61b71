#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace docserver {

class DocArena;

/** The immutable bytes of one stored document, with their reference count.
    A block lives either in its own allocation or inside a DocArena chunk
    (documents loaded at start-up), which is returned to the system when
    its last block is released. */
class DocBlock
{
public:
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    size_t size() const { return size_; }
    /** The arena chunk that holds the block, or nullptr. */
    const void* arenaChunk() const { return chunk_; }

private:
    friend class DocPtr;
    friend class DocArena;
    DocBlock(uint32_t size, void* chunk) : size_(size), chunk_(chunk) {}

    std::atomic<uint32_t> refs_{1};
    uint32_t size_;
    void* chunk_; // the arena chunk, or nullptr for an allocation of its own
    // the document's bytes follow the header
};

/** Shared, thread-safe handle of a DocBlock (like shared_ptr, one word).
    Cursors keep a document alive after it was replaced or removed. */
class DocPtr
{
public:
    DocPtr() = default;
    DocPtr(const DocPtr& other) noexcept : block_(other.block_) { retain(); }
    DocPtr(DocPtr&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    DocPtr& operator=(const DocPtr& other) noexcept
    {
        if (block_ != other.block_)
        {
            DocPtr copy(other);
            swap(copy);
        }
        return *this;
    }
    DocPtr& operator=(DocPtr&& other) noexcept
    {
        if (this != &other)
        {
            release();
            block_ = other.block_;
            other.block_ = nullptr;
        }
        return *this;
    }
    ~DocPtr() { release(); }

    /** A block of its own holding a copy of the bytes. */
    static DocPtr copyOf(const uint8_t* data, size_t len);

    const DocBlock* operator->() const { return block_; }
    const DocBlock& operator*() const { return *block_; }
    const DocBlock* get() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }
    void reset()
    {
        release();
        block_ = nullptr;
    }
    void swap(DocPtr& other) noexcept { std::swap(block_, other.block_); }

private:
    friend class DocArena;
    explicit DocPtr(DocBlock* adopted) : block_(adopted) {}
    void retain()
    {
        if (block_ != nullptr) block_->refs_.fetch_add(1, std::memory_order_relaxed);
    }
    void release();

    DocBlock* block_ = nullptr;
};

/** Packs many documents into large chunks of memory (those of written
    documents backed by huge pages where the system allows, those a start-up
    fills by small pages), so that loading a big collection costs a few
    allocations instead of one per document. A chunk is freed when the
    arena and every document in it are gone. One thread fills an arena,
    except the process's arena of written documents (copyOfWritten), which
    any thread may fill. */
class DocArena
{
public:
    DocArena() = default;
    ~DocArena();
    DocArena(const DocArena&) = delete;
    DocArena& operator=(const DocArena&) = delete;

    DocPtr copyOf(const uint8_t* data, size_t len);

    /** A copy in the arena of documents written since start-up, shared by
        every collection and thread. Documents a collection keeps live for
        long; among the heap's short-lived blocks (a statement's compiled
        filter and update, its keys and terms, the reply), each one would
        pin the freed blocks around it, so a large write left the heap
        holding a free hole beside almost every document it stored. Only a
        document that is stored goes here: one that may be dropped stays in
        a block of its own. */
    static DocPtr copyOfWritten(const uint8_t* data, size_t len);

    /** Chunk size; documents of more than a quarter of it get their own block. */
    static constexpr size_t chunkBytes = 32u << 20;
    /** How many blocks were put in an arena chunk. */
    static size_t blocksPlacedIn(const void* chunk);
    /** Chunks of every arena not yet returned to the system. */
    static int chunksInUse() { return chunksInUse_.load(); }
    /** Those of them that hold written documents (copyOfWritten). */
    static int writtenChunksInUse() { return writtenChunksInUse_.load(); }
    /** Bytes of every arena's chunks that are resident in memory (a
        diagnostic: it asks the system about each page). */
    static size_t residentBytes();

private:
    friend class DocPtr;
    struct Chunk;
    void newChunk();
    /** Room for `need` bytes in the current chunk (a new one when it is
        full), counted as a live block of it; nullptr when no chunk can be mapped. */
    uint8_t* place(size_t need);
    static DocPtr fill(uint8_t* at, const uint8_t* data, size_t len, void* chunk);
    Chunk* chunk_ = nullptr;
    bool written_ = false;
    static std::atomic<int> chunksInUse_;
    static std::atomic<int> writtenChunksInUse_;
};

} // namespace docserver
