#pragma once

#include "BsonValue.h"

#include <iterator>

struct _mongoc_cursor_t;

namespace mongocxx
{
/** The results of a find, an aggregate or a listing, fetched from the server
    batch by batch while iterating. Iterate once; each document view is valid
    until the iterator moves on. A server or connection error met while
    iterating throws mongocxx::exception. Must not outlive its client. */
class cursor
{
public:
    explicit cursor (_mongoc_cursor_t* owned) noexcept : raw (owned) {}
    ~cursor();
    cursor (cursor&& other) noexcept;
    cursor& operator= (cursor&& other) noexcept;
    cursor (const cursor&) = delete;
    cursor& operator= (const cursor&) = delete;

    class iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = bsoncxx::document::view;
        using difference_type = std::ptrdiff_t;
        using pointer = const bsoncxx::document::view*;
        using reference = const bsoncxx::document::view&;

        iterator() noexcept = default;
        reference operator*() const noexcept { return current; }
        pointer operator->() const noexcept { return &current; }
        iterator& operator++();
        void operator++ (int) { ++*this; }
        bool operator== (const iterator& other) const noexcept { return owner == other.owner; }
        bool operator!= (const iterator& other) const noexcept { return owner != other.owner; }

    private:
        friend class cursor;
        explicit iterator (cursor* c) : owner (c) { ++*this; }
        cursor* owner = nullptr;
        bsoncxx::document::view current;
    };

    /** Starts the iteration (call once). */
    iterator begin() { return iterator (this); }
    iterator end() noexcept { return {}; }

private:
    /** The next document, or false at the end; throws on error. */
    bool next (bsoncxx::document::view& doc);

    _mongoc_cursor_t* raw = nullptr;
};
} // namespace mongocxx
