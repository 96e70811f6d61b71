/*
 * Parses delimited text in a single forward pass over bytes that are mapped from a file or
 * supplied by the caller. The constructors set data and size, then init skips a byte-order mark
 * and takes the first record as the header. After that readRow fetches records from readRecord and
 * filters them by length. Both work on the shared position and line number, which move back in one
 * case: when a quote turns out never to be closed.
 */
#include "CsvReader.h"

#include <stdexcept>

CsvReader::CsvReader (const juce::File& file) : CsvReader (file, Format()) {}

CsvReader::CsvReader (const juce::File& file, Format f)
    : format (f)
{
    if (! file.existsAsFile())
        throw std::runtime_error ("CSV file does not exist: " + file.getFullPathName().toStdString());

    // An empty file is not mapped; data stays null and size 0, and readRecord then returns false
    // before touching data.
    if (file.getSize() > 0)
    {
        mapped = std::make_unique<juce::MemoryMappedFile> (file, juce::MemoryMappedFile::readOnly);
        if (mapped->getData() == nullptr)
            throw std::runtime_error ("CSV file could not be mapped: " + file.getFullPathName().toStdString());
        data = static_cast<const char*> (mapped->getData());
        size = mapped->getSize();
    }
    init();
}

CsvReader::CsvReader (const void* bytes, size_t numBytes) : CsvReader (bytes, numBytes, Format()) {}

// The bytes are not copied, so the caller must keep them alive and unchanged as long as the reader
// is used.
CsvReader::CsvReader (const void* bytes, size_t numBytes, Format f)
    : data (static_cast<const char*> (bytes)), size (numBytes), format (f)
{
    init();
}

CsvReader::~CsvReader() = default;

void CsvReader::init()
{
    // Left in place, the mark would become part of the first column's name. Testing the size first
    // keeps the reads within the data.
    if (size >= 3 && (unsigned char) data[0] == 0xEF && (unsigned char) data[1] == 0xBB && (unsigned char) data[2] == 0xBF)
        pos = 3;

    int startLine = 0;
    std::vector<std::string> header;
    if (readRecord (header, startLine))
        columns = std::move (header);
}

bool CsvReader::readRow (std::vector<std::string>& fields)
{
    int startLine = 0;
    while (readRecord (fields, startLine))
    {
        // With the header "A,B" the row "1,2,3" is noted by its line and the next one is tried.
        // Without dropMisSizedRows any length is returned.
        if (! format.dropMisSizedRows || fields.size() == columns.size())
            return true;
        droppedLines.push_back (startLine);
    }
    return false;
}

// Fills fields with the next record and startLine with the line it began on. On false, fields is
// empty.
bool CsvReader::readRecord (std::vector<std::string>& fields, int& startLine)
{
    // A record that holds a quote which is never closed is left out: its
    // line is reported and reading goes on at the line after the quote's.
    for (;;)
    {
        fields.clear();

        for (;;)
        {
            if (pos >= size)
                return false;

            // Skip empty lines.
            if (data[pos] == '\n' || data[pos] == '\r')
            {
                // CR LF is one line end, so the line number goes up once.
                if (data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n')
                    ++pos;
                ++pos;
                ++line;
                continue;
            }
            break;
        }

        startLine = line;
        std::string field;
        bool quoted = false;    // inside a quoted section
        bool wasQuoted = false; // the current field began with a quote
        size_t quoteStart = 0;  // where the open quoted section began, and on which line
        int quoteLine = 0;
        bool unclosed = false;

        for (;;)
        {
            if (pos >= size)
            {
                if (quoted)
                {
                    unclosed = true;
                    break;
                }
                // The end of the data also ends a record, so a last line without a line end is
                // kept, and "5," still gives an empty second field.
                fields.push_back (std::move (field));
                return true;
            }

            const char c = data[pos];

            if (quoted)
            {
                ++pos;
                if (c == format.quote)
                {
                    // A doubled quote gives one quote and the section stays open: "say ""hi"""
                    // becomes say "hi".
                    if (pos < size && data[pos] == format.quote)
                    {
                        field.push_back (format.quote);
                        ++pos;
                    }
                    else
                    {
                        quoted = false;
                        // A quoted section that ran over a line end must end
                        // its field here. Followed by anything else, this
                        // quote is the next field's opening one (or stray),
                        // and the section's own opening quote was never closed.
                        if (line != quoteLine && pos < size && data[pos] != format.delimiter && data[pos] != '\n' && data[pos] != '\r')
                        {
                            unclosed = true;
                            break;
                        }
                    }
                }
                else
                {
                    // A CR followed by LF is not counted, as the LF will be. The characters
                    // themselves stay in the field unchanged.
                    if (c == '\n' || (c == '\r' && ! (pos < size && data[pos] == '\n')))
                        ++line;
                    field.push_back (c);
                }
                continue;
            }

            if (c == format.delimiter)
            {
                ++pos;
                fields.push_back (std::move (field));
                field.clear();
                wasQuoted = false;
                continue;
            }

            if (c == '\n' || c == '\r')
            {
                ++pos;
                if (c == '\r' && pos < size && data[pos] == '\n')
                    ++pos;
                ++line;
                fields.push_back (std::move (field));
                return true;
            }

            // A quote has meaning only at the start of a field; in ab"c it falls through and is
            // added as text.
            if (c == format.quote && field.empty() && ! wasQuoted)
            {
                quoted = true;
                wasQuoted = true;
                // Remembered so that parsing can return here if the section never closes.
                quoteStart = pos;
                quoteLine = line;
                ++pos;
                continue;
            }

            field.push_back (c);
            ++pos;
        }

        if (unclosed)
        {
            unclosedQuoteLines.push_back (quoteLine);
            // Goes back to the opening quote, which also undoes the lines counted since, and skips
            // the rest of that line. The outer loop then starts a new record, so rows swallowed by
            // the open section are read after all.
            pos = quoteStart;
            line = quoteLine;
            while (pos < size && data[pos] != '\n' && data[pos] != '\r')
                ++pos;
            if (pos < size)
            {
                if (data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n')
                    ++pos;
                ++pos;
                ++line;
            }
        }
    }
}
