#pragma once

#include <bson/bson.h>

namespace docserver {

/** Owning wrapper of one bson_t (move-only). An empty Document holds nothing
    and get() returns nullptr. */
class Document
{
public:
    Document() = default;
    /** Takes ownership of doc (allocated with bson_new or bson_copy). */
    explicit Document(bson_t* doc) : doc_(doc) {}
    ~Document() { reset(); }

    Document(Document&& other) noexcept : doc_(other.doc_) { other.doc_ = nullptr; }
    Document& operator=(Document&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            doc_ = other.doc_;
            other.doc_ = nullptr;
        }
        return *this;
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    /** A copy of the bytes of doc. */
    static Document copyOf(const bson_t* doc) { return Document(bson_copy(doc)); }
    static Document fromData(const uint8_t* data, size_t len) { return Document(bson_new_from_data(data, len)); }

    const bson_t* get() const { return doc_; }
    bson_t* get() { return doc_; }
    bool empty() const { return doc_ == nullptr; }

    /** Gives up ownership; the caller must bson_destroy the result. */
    bson_t* release()
    {
        bson_t* d = doc_;
        doc_ = nullptr;
        return d;
    }
    void reset(bson_t* doc = nullptr)
    {
        if (doc_ != nullptr) bson_destroy(doc_);
        doc_ = doc;
    }

private:
    bson_t* doc_ = nullptr;
};

} // namespace docserver
