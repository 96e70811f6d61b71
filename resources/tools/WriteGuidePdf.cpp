// Build-time tool: lays out the user guide's plain-text source as a PDF of
// A4 pages in the PDF viewers' own Helvetica faces (nothing embedded).
// Usage: WriteGuidePdf guide.txt output.pdf
//
// The source: a line "# Title" is the guide's title, "## Heading" a section
// heading, a line starting "- " a bullet, an empty line ends a paragraph;
// other lines run on into their paragraph. Only printable ASCII is allowed,
// so that every character has its width in the tables below.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Advance widths (thousandths of the font size) of the characters 32 to 126
// in Helvetica and Helvetica-Bold, from the faces' metrics files.
const int regularWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556, 556, 556,
    556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556,
    556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584
};
const int boldWidths[95] = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556, 556, 556,
    556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611,
    611, 278, 278, 556, 278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584
};

// In points. The page size is repeated in the MediaBox that writePdf emits, so both have to change
// together. The margins leave 467 points of width for text without an indent.
constexpr double pageWidth = 595.0, pageHeight = 842.0, margin = 64.0;

// Lengths in points. Headings, bullets and the title are recognised by the address of the
// constants below, so a copy of a style loses its special treatment.
struct Style
{
    bool bold;
    double size, leading, spaceBefore, indent;
};
const Style titleStyle { true, 20.0, 26.0, 0.0, 0.0 };
const Style headingStyle { true, 13.0, 18.0, 14.0, 0.0 };
const Style bodyStyle { false, 10.5, 14.5, 6.0, 0.0 };
const Style bulletStyle { false, 10.5, 14.5, 3.0, 14.0 };

// Every character must lie in 32 to 126, which readGuide checks, or the lookup leaves the table.
// In body style "A" is entry 33: 667 * 10.5 / 1000, about 7 points.
double widthOf (const std::string& text, const Style& style)
{
    double units = 0;
    for (const char c : text)
        units += (style.bold ? boldWidths : regularWidths)[static_cast<unsigned char> (c) - 32];
    return units * style.size / 1000.0;
}

/** The text as a PDF string literal. */
std::string literal (const std::string& text)
{
    // Unescaped, a parenthesis or backslash could end or alter the string: "a(b)" becomes
    // "(a\(b\))".
    std::string out = "(";
    for (const char c : text)
    {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

struct Block
{
    const Style* style;
    std::string text;
};

// Turns blocks, added in reading order, into one string of drawing operators per page. PDF's
// origin is the bottom left corner, so y starts at 778 and falls towards the bottom margin at 64.
class Layout
{
public:
    void add (const Block& block)
    {
        const auto& s = *block.style;
        const double width = pageWidth - 2 * margin - s.indent;
        std::vector<std::string> lines;
        std::istringstream words (block.text);
        std::string word, line;
        while (words >> word)
        {
            const auto tried = line.empty() ? word : line + " " + word;
            // Lines fill greedily. The test for an empty line lets a word wider than the column
            // take a line of its own and run past the edge; words are never split.
            if (! line.empty() && widthOf (tried, s) > width)
            {
                lines.push_back (line);
                line = word;
            }
            else
            {
                line = tried;
            }
        }
        if (! line.empty())
            lines.push_back (line);

        y -= s.spaceBefore;
        // A heading keeps its first lines of text with it.
        const double needed = s.leading * (double) (lines.size() + (&s == &headingStyle ? 2 : 0));
        // A block that does not fit moves as a whole. A one-line heading needs 3 * 18 = 54 points,
        // so it moves when y is below 118.
        if (y - needed < margin)
            newPage();
        bool first = true;
        for (const auto& text : lines)
        {
            // Only a block taller than a page runs out of room here, and it is split between
            // lines; a page takes 49 body lines.
            if (y - s.leading < margin)
                newPage();
            y -= s.leading;
            if (&s == &bulletStyle && first)
                place (s, margin + 4.0, "-");
            place (s, margin + s.indent, text);
            first = false;
        }
    }

    std::vector<std::string> pages() const
    {
        auto all = done;
        if (! current.empty())
            all.push_back (current);
        return all;
    }

private:
    void place (const Style& s, double x, const std::string& text)
    {
        // Holds font and position only; the text is appended afterwards, so the buffer does not
        // limit its length. F1 and F2 are the names writePdf gives the fonts.
        char start[96];
        std::snprintf (start, sizeof start, "BT /%s %.1f Tf %.2f %.2f Td ", s.bold ? "F2" : "F1", s.size, x, y);
        current += start + literal (text) + " Tj ET\n";
    }

    void newPage()
    {
        // An empty page is not kept, so a first block taller than a page leaves no blank sheet
        // before it.
        if (! current.empty())
            done.push_back (current);
        current.clear();
        y = pageHeight - margin;
    }

    std::vector<std::string> done;
    std::string current;
    double y = pageHeight - margin;
};

// On failure error is set and the list is empty; an empty list without an error means the source
// held no blocks.
std::vector<Block> readGuide (std::istream& in, std::string& error)
{
    std::vector<Block> blocks;
    std::string line, paragraph;
    int number = 0;
    // Runs before each other kind of block is added, so that pending paragraph text keeps its
    // place in the order.
    auto flush = [&] {
        if (! paragraph.empty())
            blocks.push_back ({ &bodyStyle, paragraph });
        paragraph.clear();
    };
    while (std::getline (in, line))
    {
        ++number;
        for (const char c : line)
            if (static_cast<unsigned char> (c) < 32 || static_cast<unsigned char> (c) > 126)
            {
                error = "line " + std::to_string (number) + ": only printable ASCII is allowed";
                return {};
            }
        if (line.rfind ("## ", 0) == 0)
        {
            flush();
            blocks.push_back ({ &headingStyle, line.substr (3) });
        }
        else if (line.rfind ("# ", 0) == 0)
        {
            flush();
            blocks.push_back ({ &titleStyle, line.substr (2) });
        }
        else if (line.rfind ("- ", 0) == 0)
        {
            flush();
            blocks.push_back ({ &bulletStyle, line.substr (2) });
        }
        else if (line.empty())
        {
            flush();
        }
        else if (! blocks.empty() && blocks.back().style == &bulletStyle && paragraph.empty())
        {
            blocks.back().text += " " + line;
        }
        else
        {
            paragraph += (paragraph.empty() ? "" : " ") + line;
        }
    }
    flush();
    return blocks;
}

/** The whole file: catalog, page tree, the two fonts, then per page its
    object and its content stream; the cross-reference table gives each
    object's byte offset. */
std::string writePdf (const std::vector<std::string>& pages, const std::string& title)
{
    std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    // Numbers follow the order of calls, and references to the fixed objects are written out by
    // hand, so inserting or moving one means renumbering them.
    auto object = [&] (const std::string& body) {
        offsets.push_back (out.size());
        out += std::to_string (offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    // Five fixed objects come first. Page i, counted from 0, is object 6 + 2i and its content 7 +
    // 2i: the third page is 10 and draws 11.
    const int firstPage = 6;
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string (firstPage + 2 * i) + " 0 R ";

    object ("<< /Type /Catalog /Pages 2 0 R >>");
    object ("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string (pages.size()) + " >>");
    object ("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    object ("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    object ("<< /Title " + literal (title) + " /Producer (Harkwell build) >>");
    for (size_t i = 0; i < pages.size(); ++i)
    {
        object ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents "
                + std::to_string (firstPage + 2 * i + 1) + " 0 R >>");
        // The length counts the newline that ends each page's last operator, and endstream follows
        // straight after it.
        object ("<< /Length " + std::to_string (pages[i].size()) + " >>\nstream\n" + pages[i] + "endstream");
    }

    const auto xref = out.size();
    // Entry 0 heads the free list, hence the extra one: two pages make nine objects and a table of
    // ten.
    out += "xref\n0 " + std::to_string (offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto offset : offsets)
    {
        char entry[32];
        // Readers find an entry by multiplying, so each must be exactly 20 bytes, the space before
        // the newline included.
        std::snprintf (entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string (offsets.size() + 1) + " /Root 1 0 R /Info 5 0 R >>\nstartxref\n"
           + std::to_string (xref) + "\n%%EOF\n";
    return out;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: WriteGuidePdf guide.txt output.pdf\n";
        return 2;
    }
    std::ifstream in (argv[1]);
    if (! in)
    {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string error;
    const auto blocks = readGuide (in, error);
    if (! error.empty() || blocks.empty())
    {
        std::cerr << argv[1] << ": " << (error.empty() ? std::string ("empty guide") : error) << "\n";
        return 1;
    }

    Layout layout;
    for (const auto& block : blocks)
        layout.add (block);
    // A title further down is still drawn but does not name the document.
    const auto title = blocks.front().style == &titleStyle ? blocks.front().text : std::string ("User Guide");

    // Written beside the target and renamed at the end, so a failed write leaves an earlier guide
    // as it was.
    const std::string temporary = std::string (argv[2]) + ".part";
    {
        // Binary mode keeps newlines at one byte, which the offsets and lengths rely on; the block
        // closes the file before the rename.
        std::ofstream file (temporary, std::ios::binary);
        file << writePdf (layout.pages(), title);
        if (! file.flush())
        {
            std::cerr << "cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename (temporary.c_str(), argv[2]) != 0)
    {
        std::cerr << "cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
