#pragma once

#include <juce_core/juce_core.h>

/** The Pro Tools spot event, serialised byte for byte as an Apple event
    descriptor list would carry it, so that a peer can check every field.

    Layout (all integers little-endian except the four-character codes,
    which are written most significant byte first, as their text reads):

        'aevt'  header
        'kpid'  target type, 4-byte length, 4-byte process id
        'Sd2a'  event class
        'SRgn'  event id
        int16   return id (-1)
        int32   transaction id (0)
        int32   number of parameters
        then each parameter: keyword, type, 4-byte length, data

    Parameters in order: 'FILE' 'furl' (the file URL of the exported file, in
    place of an alias record), 'Trak' 'shor' -99, 'FFrm' 'shor' 1, 'TkOf'
    'shor' 0, 'SMSt' 'long' eight zero bytes, 'Strm' 'shor' 1, 'Rgn ' 'reco'
    (a record: a 4-byte count, then its items 'Star' 'long' 8 bytes, 'Stop'
    'long' 8 bytes, 'Name' 'TEXT' 256 bytes as a length-prefixed string). */
namespace ProToolsEvent
{
juce::MemoryBlock build (int pid, const juce::File& file, const juce::String& destName, juce::int64 startSample, juce::int64 endSample);

/** The region name: destName in ASCII (a character outside ASCII becomes
    its unaccented letter when it has one, else "?"), cut to 255 bytes, as
    256 bytes with the count first. */
juce::MemoryBlock regionName (const juce::String& destName);

/** The file URL of a file: "file://" and the path with every byte but
    letters, digits, "-._~/" percent-escaped. */
juce::String fileUrl (const juce::File& file);

/** The 32-bit value of a four-character code. */
constexpr juce::uint32 code (const char (&c)[5])
{
    return ((juce::uint32) (unsigned char) c[0] << 24) | ((juce::uint32) (unsigned char) c[1] << 16)
           | ((juce::uint32) (unsigned char) c[2] << 8) | (juce::uint32) (unsigned char) c[3];
}
} // namespace ProToolsEvent
