#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

/** A small reader of comma-separated files over a memory-mapped file.

    Dialect: fields separated by the delimiter (default ","); a field that
    begins with the quote character (default the double quote) runs to the
    matching closing quote, may hold delimiters and line breaks, and "" inside
    it stands for one quote. No trimming: spaces belong to the value. Lines end
    with LF, CR LF or CR. A UTF-8 byte-order mark at the start is skipped.
    The first record is the header and names the columns; empty lines are
    skipped. A data row whose number of fields differs from the header's is
    dropped and counted (getNumDroppedRows, getDroppedRowLines).

    A quote that is never closed costs its own line only. A quoted field that
    reaches the end of the file, or that runs over a line end and then ends
    with a quote followed by anything but a delimiter or a line end (the
    next field's opening quote, as a missing closing quote leaves it), is
    taken for a quote that was never closed: its line is recorded
    (getUnclosedQuoteLines), the record it began is left out, and reading
    goes on at the line after the one where the quote opened. A quote inside
    an unquoted field, or after the first character of one, is an ordinary
    character.

    Field texts are returned as the raw bytes of the file (UTF-8 expected).
    Not thread-safe; one reader per thread. */
class CsvReader
{
public:
    struct Format
    {
        char delimiter = ',';
        char quote = '"';
        bool dropMisSizedRows = true;
    };

    /** Maps the file and reads its header. Throws std::runtime_error when the
        file cannot be opened or mapped. An empty file has no columns and no
        rows. */
    explicit CsvReader (const juce::File& file);
    CsvReader (const juce::File& file, Format format);

    /** Parses in-memory text (for callers that already hold the bytes). */
    CsvReader (const void* data, size_t size);
    CsvReader (const void* data, size_t size, Format format);

    ~CsvReader();

    const std::vector<std::string>& getColumnNames() const noexcept { return columns; }

    /** Reads the next data row of the header's length into `fields`; false at
        the end of the file. */
    bool readRow (std::vector<std::string>& fields);

    /** Rows dropped so far because their field count differed from the header's. */
    int getNumDroppedRows() const noexcept { return (int) droppedLines.size(); }

    /** The line numbers (1-based, counted in the file) where dropped rows began. */
    const std::vector<int>& getDroppedRowLines() const noexcept { return droppedLines; }

    /** The line numbers (1-based) of quotes that open a field and are never
        closed; each such line was left out. */
    const std::vector<int>& getUnclosedQuoteLines() const noexcept { return unclosedQuoteLines; }

private:
    bool readRecord (std::vector<std::string>& fields, int& startLine);
    void init();

    std::unique_ptr<juce::MemoryMappedFile> mapped;
    const char* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    int line = 1;
    Format format;
    std::vector<std::string> columns;
    std::vector<int> droppedLines;
    std::vector<int> unclosedQuoteLines;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CsvReader)
};
