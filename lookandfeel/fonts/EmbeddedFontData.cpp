/*
 * Builds the table of embedded typefaces from pairs of linker symbols, where a face's size is the
 * distance between its begin and end symbols.
 */
#include "EmbeddedFontData.h"

// Symbols placed around each face's bytes by the generated EmbeddedFontData.c.
#define HARKWELL_DECLARE_FACE(n)                       \
    extern "C" const char harkwell_font_##n##_begin[]; \
    extern "C" const char harkwell_font_##n##_end[];

// A number without its two symbols in the generated data fails at link time.
HARKWELL_DECLARE_FACE (0)
HARKWELL_DECLARE_FACE (1)
HARKWELL_DECLARE_FACE (2)
HARKWELL_DECLARE_FACE (3)
HARKWELL_DECLARE_FACE (4)
HARKWELL_DECLARE_FACE (5)
HARKWELL_DECLARE_FACE (6)
HARKWELL_DECLARE_FACE (7)
HARKWELL_DECLARE_FACE (8)
HARKWELL_DECLARE_FACE (9)
HARKWELL_DECLARE_FACE (10)
HARKWELL_DECLARE_FACE (11)
HARKWELL_DECLARE_FACE (12)
HARKWELL_DECLARE_FACE (13)

#define HARKWELL_FACE(n) \
    Face { harkwell_font_##n##_begin, static_cast<size_t> (harkwell_font_##n##_end - harkwell_font_##n##_begin) }

namespace EmbeddedFontData
{
const std::array<Face, numFaces>& getFaces()
{
    // Built once, on the first call. Its order decides which face Fonts finds first, and leaving
    // an entry out would put a null face at the end, since numFaces fixes the length.
    static const std::array<Face, numFaces> faces {
        HARKWELL_FACE (0), HARKWELL_FACE (1), HARKWELL_FACE (2), HARKWELL_FACE (3), HARKWELL_FACE (4),
        HARKWELL_FACE (5), HARKWELL_FACE (6), HARKWELL_FACE (7), HARKWELL_FACE (8), HARKWELL_FACE (9),
        HARKWELL_FACE (10), HARKWELL_FACE (11), HARKWELL_FACE (12), HARKWELL_FACE (13)
    };
    return faces;
}
} // namespace EmbeddedFontData
