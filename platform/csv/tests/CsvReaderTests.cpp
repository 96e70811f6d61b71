/*
 * Checks the CSV reader with tables of small texts, a mapped file and a large generated file. The
 * table tests build a reader straight over a case's text, compare the column names, read to the
 * end and then compare what was reported on the way. That order matters, because dropped and
 * unclosed lines are recorded only as reading passes them.
 */
#include "CsvReader.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{
using Rows = std::vector<std::vector<std::string>>;

// One text with the header, the rows and the number of dropped rows it must give.
struct DialectCase
{
    const char* name;
    std::string text;
    std::vector<std::string> header;
    Rows rows;
    int dropped;
};

// Leaves the reader at its end, so it can be used once per reader.
Rows readAll (CsvReader& reader)
{
    Rows rows;
    std::vector<std::string> row;
    while (reader.readRow (row))
        rows.push_back (row);
    return rows;
}
} // namespace

TEST (CsvReader, DialectTable)
{
    // In "wrong lengths dropped" the header has two fields; "1" has one and "1,2,3" has three, so
    // both go and the count is 2. The line of two commas in "empty fields" holds three empty
    // fields and is a full row, unlike an empty line, which is skipped.
    const std::vector<DialectCase> cases = {
        { "plain", "A,B\n1,2\n3,4\n", { "A", "B" }, { { "1", "2" }, { "3", "4" } }, 0 },
        { "crlf and no final newline", "A,B\r\n1,2\r\n3,4", { "A", "B" }, { { "1", "2" }, { "3", "4" } }, 0 },
        { "lone cr", "A,B\r1,2\r", { "A", "B" }, { { "1", "2" } }, 0 },
        { "spaces kept", "A, B\n 1 , 2\n", { "A", " B" }, { { " 1 ", " 2" } }, 0 },
        { "quoted comma", "A,B\n\"x, y\",2\n", { "A", "B" }, { { "x, y", "2" } }, 0 },
        { "doubled quote", "A,B\n\"say \"\"hi\"\"\",2\n", { "A", "B" }, { { "say \"hi\"", "2" } }, 0 },
        { "quoted line breaks", "A,B\n\"line1\nline2\r\nline3\",2\n", { "A", "B" }, { { "line1\nline2\r\nline3", "2" } }, 0 },
        { "empty fields", "A,B,C\n,,\n\"\",x,\n", { "A", "B", "C" }, { { "", "", "" }, { "", "x", "" } }, 0 },
        { "quote inside unquoted field is literal", "A\nab\"c\n", { "A" }, { { "ab\"c" } }, 0 },
        { "bom skipped", "\xEF\xBB\xBFUUID,Path\n1,/x\n", { "UUID", "Path" }, { { "1", "/x" } }, 0 },
        { "blank lines skipped", "A,B\n\n1,2\n\r\n3,4\n\n", { "A", "B" }, { { "1", "2" }, { "3", "4" } }, 0 },
        { "wrong lengths dropped", "A,B\n1\n1,2\n1,2,3\n5,6\n", { "A", "B" }, { { "1", "2" }, { "5", "6" } }, 2 },
        { "header only", "A,B\n", { "A", "B" }, {}, 0 },
        { "empty", "", {}, {}, 0 },
        { "utf8 bytes untouched", "A\n\xC3\xA9t\xC3\xA9\n", { "A" }, { { "\xC3\xA9t\xC3\xA9" } }, 0 },
        { "bracketed list", "A,B\n\"[\"\"a.wav\"\",\"\"b,c.wav\"\"]\",2\n", { "A", "B" }, { { "[\"a.wav\",\"b,c.wav\"]", "2" } }, 0 },
    };

    for (auto& c : cases)
    {
        // Adds the case's name to a failure message, as the cases share the same checks.
        SCOPED_TRACE (c.name);
        // The reader points into c.text, which lives in the table and so outlasts it.
        CsvReader reader (c.text.data(), c.text.size());
        EXPECT_EQ (reader.getColumnNames(), c.header);
        EXPECT_EQ (readAll (reader), c.rows);
        EXPECT_EQ (reader.getNumDroppedRows(), c.dropped);
    }
}

TEST (CsvReader, DroppedRowLinesCountPhysicalLines)
{
    const std::string text = "A,B\n\"multi\nline\",2\nbad\n3,4\n";
    CsvReader reader (text.data(), text.size());
    // Called for its side effect: the dropped lines are complete after the last row.
    readAll (reader);
    ASSERT_EQ (reader.getDroppedRowLines().size(), 1u);
    EXPECT_EQ (reader.getDroppedRowLines()[0], 4);
}

TEST (CsvReader, ReadsMappedFileAndRejectsMissingFile)
{
    harkwell::test::TemporaryFolder temp;
    auto file = temp.getChildFile ("meta.csv");
    juce::String text ("UUID,Path,Description\n");
    for (int i = 0; i < 1000; ++i)
        text << "id" << i << ",/sfx/" << i << ".wav,\"door, slam " << i << "\"\n";
    ASSERT_TRUE (file.replaceWithText (text));

    CsvReader reader (file);
    EXPECT_EQ (reader.getColumnNames().size(), 3u);
    auto rows = readAll (reader);
    // An ASSERT, because the next line reads row 999.
    ASSERT_EQ (rows.size(), 1000u);
    EXPECT_EQ (rows[999][2], "door, slam 999");

    auto empty = temp.getChildFile ("empty.csv");
    ASSERT_TRUE (empty.create());
    // A file of zero bytes is accepted and has no columns, in contrast to the missing file below,
    // which throws.
    CsvReader emptyReader (empty);
    EXPECT_TRUE (emptyReader.getColumnNames().empty());

    EXPECT_THROW (CsvReader (temp.getChildFile ("missing.csv")), std::runtime_error);
    EXPECT_THROW (CsvReader (temp.get()), std::runtime_error);
}

namespace
{
// Keeps two kinds of loss apart: lines left out for an unclosed quote and rows dropped for their
// length. A line of the first kind is not listed among the second.
struct MalformedCase
{
    const char* name;
    std::string text;
    std::vector<std::string> header;
    Rows rows;
    std::vector<int> unclosedQuoteLines;
    std::vector<int> droppedLines;
};
} // namespace

// A quote that is never closed costs its own line only: the rows after it
// are read, and the line is reported.
TEST (CsvReader, MalformedFilesTable)
{
    const std::vector<MalformedCase> cases = {
        { "unclosed quote in the first row", "A,B\n\"x,1\n2,3\n4,5\n", { "A", "B" }, { { "2", "3" }, { "4", "5" } }, { 2 }, {} },
        { "unclosed quote in a middle row", "A,B\n1,2\n3,\"oops\n5,6\n7,8\n", { "A", "B" }, { { "1", "2" }, { "5", "6" }, { "7", "8" } }, { 3 }, {} },
        { "unclosed quote in the last row", "A,B\n1,2\n3,4\n5,\"x", { "A", "B" }, { { "1", "2" }, { "3", "4" } }, { 4 }, {} },
        { "unclosed quote in the last row, line end after it", "A,B\n1,2\n5,\"x\n", { "A", "B" }, { { "1", "2" } }, { 3 }, {} },
        { "unclosed quote closed by a later field's opening quote", "A,B\n1,\"bad\n2,\"ok\"\n3,4\n", { "A", "B" }, { { "2", "ok" }, { "3", "4" } }, { 2 }, {} },
        { "two unclosed quotes", "A,B\n\"a,1\n2,3\n4,\"b\n5,6\n", { "A", "B" }, { { "2", "3" }, { "5", "6" } }, { 2, 4 }, {} },
        { "unclosed quote and a short row", "A,B\n1\n2,\"x\n3,4\n", { "A", "B" }, { { "3", "4" } }, { 3 }, { 2 } },
        { "unclosed quote after CR LF lines", "A,B\r\n1,2\r\n\"x,3\r\n4,5\r\n", { "A", "B" }, { { "1", "2" }, { "4", "5" } }, { 3 }, {} },
        { "a quoted field over two lines is still one field", "A,B\n\"l1\nl2\",2\n3,4\n", { "A", "B" }, { { "l1\nl2", "2" }, { "3", "4" } }, {}, {} },
        { "stray quote inside an unquoted field", "A,B\nab\"c,2\n3,4\"\n", { "A", "B" }, { { "ab\"c", "2" }, { "3", "4\"" } }, {}, {} },
        { "CR LF and LF mixed", "A,B\r\n1,2\n3,4\r\n5,6\n7,8", { "A", "B" }, { { "1", "2" }, { "3", "4" }, { "5", "6" }, { "7", "8" } }, {}, {} },
        { "byte-order mark and CR LF", "\xEF\xBB\xBF"
                                       "A,B\r\n1,2\r\n",
          { "A", "B" },
          { { "1", "2" } },
          {},
          {} },
        { "empty file", "", {}, {}, {}, {} },
        { "byte-order mark only", "\xEF\xBB\xBF", {}, {}, {}, {} },
        { "header only, no line end", "A,B", { "A", "B" }, {}, {}, {} },
        { "header only, CR LF", "A,B\r\n", { "A", "B" }, {}, {}, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CsvReader reader (c.text.data(), c.text.size());
        EXPECT_EQ (reader.getColumnNames(), c.header);
        EXPECT_EQ (readAll (reader), c.rows);
        EXPECT_EQ (reader.getUnclosedQuoteLines(), c.unclosedQuoteLines);
        EXPECT_EQ (reader.getDroppedRowLines(), c.droppedLines);
    }
}

TEST (CsvReader, FiftyMegabyteFileWithAnUnclosedQuoteInTheMiddle)
{
    harkwell::test::TemporaryFolder temp;
    const auto file = temp.getChildFile ("large.csv");
    std::string text = "UUID,Path,Description\n";
    // With a six-digit id a row is 102 bytes, so 50 MiB hold about 514,000 rows and row 250,000
    // lies near the middle.
    const std::string row = ",/Volumes/Library/Sound Effects/Doors/door slam,\"door, slam, heavy wooden, close perspective\"\n";
    int rows = 0, brokenLine = 0;
    while (text.size() < 50u * 1024 * 1024)
    {
        ++rows;
        if (rows == 250000)
        {
            brokenLine = rows + 1;
            // The open quote meets the next row's opening quote, which is followed by "d". The
            // reader therefore notices the break one line later and has only that line to read
            // again.
            text += "broken,/x,\"never closed\n";
            continue;
        }
        text += "id" + std::to_string (rows) + row;
    }
    {
        // The inner block closes the stream, so the data is written out before the reader maps the
        // file.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.write (text.data(), text.size());
    }

    CsvReader reader (file);
    std::vector<std::string> fields;
    int read = 0;
    std::string last;
    // Read one at a time instead of with readAll, so half a million rows need not be held in
    // memory.
    while (reader.readRow (fields))
    {
        ++read;
        last = fields[0];
    }
    // rows includes the broken one, which is the single row missing from the result.
    EXPECT_EQ (read, rows - 1);
    // The last row written is also the last one read, so the open quote did not swallow the rest
    // of the file.
    EXPECT_EQ (last, "id" + std::to_string (rows));
    EXPECT_EQ (reader.getUnclosedQuoteLines(), std::vector<int> { brokenLine });
    EXPECT_TRUE (reader.getDroppedRowLines().empty());
}
