#pragma once

#include "BsonTypes.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace bsoncxx
{
namespace array
{
    class view;
}

namespace document
{
    class view;

    /** One element of a BSON document or array, read in place. An element
        refers into the bytes of the document it came from and is valid only
        as long as those bytes are. A default element stands for a missing key:
        it converts to false and every getter throws. */
    class element
    {
    public:
        element() noexcept = default;

        explicit operator bool() const noexcept { return raw != nullptr; }

        bsoncxx::type type() const;
        std::string_view key() const;

        /** Typed getters: throw bsoncxx::exception when the element is missing
            or of another type. */
        std::string_view get_string() const;
        std::int32_t get_int32() const;
        std::int64_t get_int64() const;
        double get_double() const;
        bool get_bool() const;
        document::view get_document() const;
        array::view get_array() const;
        bsoncxx::oid get_oid() const;
        types::b_date get_date() const;
        types::b_regex get_regex() const;

        /** A sub-element of an embedded document; a missing element when this
            one is missing or not a document. */
        element operator[] (std::string_view subKey) const;

    private:
        friend class view;
        friend class bsoncxx::array::view;
        element (const std::uint8_t* bytes, std::uint32_t size, std::uint32_t at, std::uint32_t keySize, std::uint32_t next) noexcept
            : raw (bytes), length (size), offset (at), keyLength (keySize), nextOffset (next)
        {
        }

        const std::uint8_t* raw = nullptr;
        std::uint32_t length = 0;
        std::uint32_t offset = 0;
        std::uint32_t keyLength = 0;
        std::uint32_t nextOffset = 0; // where the element after this one starts

        friend struct ElementAccess;
    };

    /** A read-only view of a BSON document's bytes; owns nothing. */
    class view
    {
    public:
        /** The empty document. */
        view() noexcept;
        /** Bytes of a whole BSON document (length prefix included). */
        view (const std::uint8_t* data, std::size_t length) noexcept : bytes (data), size (length) {}

        const std::uint8_t* data() const noexcept { return bytes; }
        std::size_t length() const noexcept { return size; }
        bool empty() const noexcept { return size <= 5; }

        /** The element of that key, or a missing element. */
        element operator[] (std::string_view key) const;
        element find (std::string_view key) const { return (*this)[key]; }

        class const_iterator
        {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = element;
            using difference_type = std::ptrdiff_t;
            using pointer = const element*;
            using reference = const element&;

            const_iterator() noexcept = default;
            reference operator*() const noexcept { return current; }
            pointer operator->() const noexcept { return &current; }
            const_iterator& operator++();
            const_iterator operator++ (int)
            {
                auto old = *this;
                ++*this;
                return old;
            }
            bool operator== (const const_iterator& other) const noexcept { return current.raw == other.current.raw && current.offset == other.current.offset; }
            bool operator!= (const const_iterator& other) const noexcept { return ! (*this == other); }

        private:
            friend class view;
            explicit const_iterator (element e) noexcept : current (e) {}
            element current;
        };

        const_iterator begin() const;
        const_iterator end() const noexcept { return {}; }

        bool operator== (const view& other) const noexcept;
        bool operator!= (const view& other) const noexcept { return ! (*this == other); }

    private:
        const std::uint8_t* bytes;
        std::size_t size;
    };
} // namespace document

namespace array
{
    /** A read-only view of a BSON array (a document whose keys are "0", "1", ...). */
    class view
    {
    public:
        view() noexcept = default;
        view (const std::uint8_t* data, std::size_t length) noexcept : doc (data, length) {}

        const std::uint8_t* data() const noexcept { return doc.data(); }
        std::size_t length() const noexcept { return doc.length(); }
        bool empty() const noexcept { return doc.empty(); }
        /** Number of elements (counted by walking the array). */
        std::size_t size() const;
        /** Element at a position, or a missing element. */
        document::element operator[] (std::size_t index) const;

        document::view::const_iterator begin() const { return doc.begin(); }
        document::view::const_iterator end() const noexcept { return doc.end(); }

        document::view as_document() const noexcept { return doc; }

    private:
        document::view doc;
    };
} // namespace array
} // namespace bsoncxx
