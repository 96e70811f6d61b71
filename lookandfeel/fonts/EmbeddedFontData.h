#pragma once

#include <array>
#include <cstddef>

/** The bytes of the 14 embedded typefaces, in the search order of Fonts:
    the merged Roboto + Noto Sans CJK SC Regular face, then Roboto Italic,
    Thin, Thin Italic, Light, Light Italic, Medium, Medium Italic, Bold,
    Bold Italic, Roboto Condensed Bold and Regular, Roboto Black and Black
    Italic. The data lives in read-only memory for the whole run. */
namespace EmbeddedFontData
{
struct Face
{
    const void* data;
    size_t size;
};

constexpr int numFaces = 14;

const std::array<Face, numFaces>& getFaces();
} // namespace EmbeddedFontData
