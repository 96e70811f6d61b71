/*
 * Turns a process id, a file, a name and a sample range into the flat bytes of one event, held in
 * memory; nothing is sent from here. build writes the header in a fixed order, then appends
 * parameters that all pass through putParameter. The region is itself a list of parameters, so it
 * is filled in a stream of its own and then appended as one. Text takes two routes: fileUrl
 * escapes the path, while regionName reduces the name to ASCII.
 */
#include "ProToolsEvent.h"
#include "ProToolsLink.h"

namespace
{
void putCode (juce::MemoryOutputStream& out, juce::uint32 c)
{
    out.writeIntBigEndian ((int) c);
}

// The length counts the data alone, not the 12 bytes of keyword, type and length before it, so a
// short takes 14 bytes in the stream.
void putParameter (juce::MemoryOutputStream& out, juce::uint32 keyword, juce::uint32 type, const void* data, size_t size)
{
    putCode (out, keyword);
    putCode (out, type);
    out.writeInt ((int) size);
    out.write (data, size);
}

void putShort (juce::MemoryOutputStream& out, juce::uint32 keyword, short value)
{
    putParameter (out, keyword, ProToolsEvent::code ("shor"), &value, sizeof (value));
}

void putLong (juce::MemoryOutputStream& out, juce::uint32 keyword, juce::int64 value)
{
    char bytes[8];
    putLE64 (value, bytes);
    putParameter (out, keyword, ProToolsEvent::code ("long"), bytes, 8);
}

/** The ASCII form of a code point: unchanged below 128, the base letter of
    a Latin letter with a diacritic, else nothing usable. */
char asciiFor (juce::juce_wchar c)
{
    if (c < 128)
        return (char) c;
    static const char* const from = "\u00c0\u00c1\u00c2\u00c3\u00c4\u00c5\u00c7\u00c8\u00c9\u00ca\u00cb\u00cc\u00cd\u00ce\u00cf\u00d1\u00d2\u00d3\u00d4\u00d5\u00d6\u00d8\u00d9\u00da\u00db\u00dc\u00dd"
                                    "\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5\u00e7\u00e8\u00e9\u00ea\u00eb\u00ec\u00ed\u00ee\u00ef\u00f1\u00f2\u00f3\u00f4\u00f5\u00f6\u00f8\u00f9\u00fa\u00fb\u00fc\u00fd\u00ff";
    // Each letter stands at the index of its accented form in from, so the two strings must change
    // together. U+00E9 has index 35 there, and to[35] is 'e'. A combining accent is not in the
    // table, so "e" followed by U+0301 gives "e?".
    static const char* const to = "AAAAAACEEEEIIIINOOOOOOUUUUYaaaaaaceeeeiiiinoooooouuuuyy";
    const auto table = juce::String::fromUTF8 (from);
    const auto at = table.indexOfChar (c);
    return at >= 0 ? to[at] : '?';
}
} // namespace

namespace ProToolsEvent
{
juce::String fileUrl (const juce::File& file)
{
    juce::String url ("file://");
    for (auto byte : file.getFullPathName().toStdString())
    {
        // Where char is signed, the UTF-8 byte 0xC3 would widen to a negative int and give more
        // than two hex digits; as unsigned it gives "%C3".
        const auto c = (unsigned char) byte;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            url << (char) c;
        else
            url << '%' << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }
    return url;
}

juce::MemoryBlock regionName (const juce::String& destName)
{
    std::string ascii;
    for (auto c : destName)
    {
        // Each character adds exactly one byte, so stopping at 255 keeps the count within the
        // single byte that holds it.
        if (ascii.size() >= 255)
            break;
        ascii.push_back (asciiFor (c));
    }
    juce::MemoryBlock block (256, true);
    auto* bytes = static_cast<unsigned char*> (block.getData());
    bytes[0] = (unsigned char) ascii.size();
    std::memcpy (bytes + 1, ascii.data(), ascii.size());
    return block;
}

juce::MemoryBlock build (int pid, const juce::File& file, const juce::String& destName, juce::int64 startSample, juce::int64 endSample)
{
    juce::MemoryOutputStream out;
    putCode (out, code ("aevt"));
    putCode (out, code ("kpid"));
    out.writeInt (4);
    out.writeInt (pid);
    putCode (out, code ("Sd2a"));
    putCode (out, code ("SRgn"));
    out.writeShort (-1);
    out.writeInt (0);
    // Must equal the number of parameters appended below, the region included.
    out.writeInt (7);

    const auto url = fileUrl (file).toStdString();
    putParameter (out, code ("FILE"), code ("furl"), url.data(), url.size());
    putShort (out, code ("Trak"), -99);
    putShort (out, code ("FFrm"), 1);
    putShort (out, code ("TkOf"), 0);
    putLong (out, code ("SMSt"), 0);
    putShort (out, code ("Strm"), 1);

    // The record's length precedes its data, so the record has to be complete first. It comes to
    // 312 bytes: 4 for the count, 20 for each position and 268 for the name.
    juce::MemoryOutputStream record;
    record.writeInt (3);
    putLong (record, code ("Star"), startSample);
    putLong (record, code ("Stop"), endSample);
    const auto name = regionName (destName);
    putParameter (record, code ("Name"), code ("TEXT"), name.getData(), name.getSize());
    putParameter (out, code ("Rgn "), code ("reco"), record.getData(), record.getDataSize());

    return out.getMemoryBlock();
}
} // namespace ProToolsEvent
