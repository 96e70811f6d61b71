#pragma once

#include "BsonView.h"

#include <cstdint>
#include <vector>

namespace bsoncxx
{
namespace document
{
    /** An owned BSON document: a copy of the bytes, freely copied and moved. */
    class value
    {
    public:
        /** The empty document. */
        value();
        explicit value (document::view source);
        value (const std::uint8_t* data, std::size_t length);

        document::view view() const noexcept { return { bytes.data(), bytes.size() }; }
        operator document::view() const noexcept { return view(); }

        element operator[] (std::string_view key) const { return view()[key]; }
        bool empty() const noexcept { return view().empty(); }
        const std::uint8_t* data() const noexcept { return bytes.data(); }
        std::size_t length() const noexcept { return bytes.size(); }

    private:
        std::vector<std::uint8_t> bytes;
    };
} // namespace document

namespace array
{
    /** An owned BSON array. */
    class value
    {
    public:
        value();
        explicit value (array::view source);

        array::view view() const noexcept { return { bytes.data(), bytes.size() }; }
        operator array::view() const noexcept { return view(); }
        std::size_t size() const { return view().size(); }

    private:
        std::vector<std::uint8_t> bytes;
    };
} // namespace array

/** Relaxed extended JSON of a document. */
std::string to_json (document::view doc);
std::string to_json (array::view arr);
/** The driver's legacy extended JSON of a document (as in log files). */
std::string to_legacy_json (document::view doc);

/** Parses (extended) JSON into a document; throws bsoncxx::exception. */
document::value from_json (const std::string& json);
} // namespace bsoncxx
