#include "CsvReader.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{
using Rows = std::vector<std::vector<std::string>>;

struct DialectCase
{
    const char* name;
    std::string text;
    std::vector<std::string> header;
    Rows rows;
    int dropped;
};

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
        SCOPED_TRACE (c.name);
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
    ASSERT_EQ (rows.size(), 1000u);
    EXPECT_EQ (rows[999][2], "door, slam 999");

    auto empty = temp.getChildFile ("empty.csv");
    ASSERT_TRUE (empty.create());
    CsvReader emptyReader (empty);
    EXPECT_TRUE (emptyReader.getColumnNames().empty());

    EXPECT_THROW (CsvReader (temp.getChildFile ("missing.csv")), std::runtime_error);
    EXPECT_THROW (CsvReader (temp.get()), std::runtime_error);
}
