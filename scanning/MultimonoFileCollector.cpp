#include "MultimonoFileCollector.h"

#include "formats/SafeFileReplacement.h"

#include <cstring>
#include <string>
#include <string_view>
#include <iostream>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace
{
/** The integer after the first character, read like atoi (white space, sign,
    leading digits; 0 when there are none). */
int numberAfterFirstCharacter (const juce::String& text)
{
    return text.substring (1).getIntValue();
}

bool beginsWithA (const juce::String& text)
{
    return text.startsWithIgnoreCase ("a");
}

juce::String extensionWithoutDot (const juce::File& file)
{
    return file.getFileExtension().substring (1);
}

juce::String withoutExtension (const juce::File& file)
{
    return file.getParentDirectory().getChildFile (file.getFileNameWithoutExtension()).getFullPathName();
}

bool isAsciiLetter (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/** True when the name alone shows the file is no channel file: a single dot
    in the name, not its first character, and an extension after it that
    cannot be a channel identifier ("door.wav", "take.aiff"). Read from the
    path's bytes: a '.' or a '/' is never part of a longer UTF-8 sequence.
    False means "maybe", for the whole test to decide. */
bool plainlyNoChannelFile (const juce::String& path)
{
    const char* const text = path.toRawUTF8();
    const char* const end = text + std::strlen (text);
    const char* name = end;
    while (name > text && name[-1] != '/')
        --name;
    const auto* dot = static_cast<const char*> (std::memchr (name, '.', static_cast<size_t> (end - name)));
    if (dot == nullptr || dot == name || std::memchr (dot + 1, '.', static_cast<size_t> (end - dot - 1)) != nullptr)
        return false;
    const std::string_view extension (dot + 1, static_cast<size_t> (end - dot - 1));
    if (extension == "L" || extension == "R" || extension == "C" || extension == "LFE" || extension == "Ls" || extension == "Rs")
        return false;
    // "A1", "a12": a channel when a number follows the A; a letter after it
    // ("aif", "aiff") leaves no number
    if (! extension.empty() && (extension[0] == 'a' || extension[0] == 'A'))
        return extension.size() >= 2 && isAsciiLetter (extension[1]);
    return true;
}
} // namespace

bool MultimonoFileCollector::isChannelIdentifier (const juce::String& text)
{
    if (beginsWithA (text))
        return text.length() >= 2 && numberAfterFirstCharacter (text) > 0;

    return text == "L" || text == "R" || text == "C" || text == "LFE" || text == "Ls" || text == "Rs";
}

int MultimonoFileCollector::MyFileComparator::channelIdentifierToPriority (const juce::String& text)
{
    if (beginsWithA (text) && text.length() >= 2)
        return numberAfterFirstCharacter (text);

    if (text == "Rs")
        return 6;
    if (text == "Ls")
        return 5;
    if (text == "LFE")
        return 4;
    if (text == "C")
        return 3;
    if (text == "R")
        return 2;
    if (text == "L")
        return 1;
    return 9999;
}

int MultimonoFileCollector::MyFileComparator::compareElements (const juce::File& first, const juce::File& second)
{
    juce::String channelA, channelB;
    isMultimonoFileWithPrefix (first, {}, nullptr, &channelA);
    isMultimonoFileWithPrefix (second, {}, nullptr, &channelB);

    const auto a = channelIdentifierToPriority (channelA);
    const auto b = channelIdentifierToPriority (channelB);
    if (a != b)
        return a < b ? -1 : 1;
    return 0;
}

bool MultimonoFileCollector::isMultimonoFileWithPrefix (const juce::File& file, const juce::String& prefix,
                                                        juce::String* setPrefix, juce::String* channel)
{
    auto test = [&] (const juce::File& candidate) -> int // 1 true, 0 false, -1 not a channel extension
    {
        const auto extension = extensionWithoutDot (candidate);
        if (! isChannelIdentifier (extension))
            return -1;

        const auto ownPrefix = withoutExtension (candidate);
        if (prefix.isNotEmpty() && ownPrefix != prefix)
            return 0;

        if (setPrefix != nullptr)
            *setPrefix = ownPrefix;
        if (channel != nullptr)
            *channel = extension;
        return 1;
    };

    // most files of a folder end here, without a string made
    if (plainlyNoChannelFile (file.getFullPathName()))
        return false;

    const auto first = test (file);
    if (first >= 0)
        return first == 1;

    // A name that is left without a dot once its extension is gone has no
    // channel extension under it ("door.wav"): most files of a folder end
    // here, without the paths built below.
    const auto stem = file.getFileNameWithoutExtension();
    if (stem.isNotEmpty() && ! stem.containsChar ('.'))
        return false;

    const juce::File candidate (withoutExtension (file));
    return test (candidate) == 1;
}

juce::Array<juce::File> MultimonoFileCollector::listFolder (const juce::File& directory)
{
    // The files the UI library's findChildFiles (findFiles, "*.*") lists, in
    // the same order, without its status call for every entry: the kind the
    // directory entry tells is enough, and only links and entries of an
    // unknown kind are looked up. Anything that is not a folder counts, as
    // it does there. A rescan then costs one status call per file, the
    // comparison's own.
    juce::Array<juce::File> files;
    const auto path = directory.getFullPathName();
    auto* dir = opendir (path.toRawUTF8());
    if (dir == nullptr)
        return files;

    // each entry's path is put together in one buffer and copied once
    // into its string
    std::string full (juce::File::addTrailingSeparator (path).toStdString());
    const auto parentBytes = full.size();
    while (auto* entry = readdir (dir))
    {
        const char* name = entry->d_name;
        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0 || fnmatch ("*.*", name, FNM_CASEFOLD) != 0)
            continue;

        full.resize (parentBytes);
        full.append (name);
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type != DT_DIR && entry->d_type != DT_REG)
        {
            struct stat info
            {
            };
            isFolder = stat (full.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
        }
        // The copy a metadata write-back is writing (or one a killed
        // write-back left) is no sound of the folder. Its name begins with
        // a dot.
        if (name[0] == '.' && chunked::SafeFileReplacement::isTemporaryFileName (juce::String (juce::CharPointer_UTF8 (name))))
            continue;
        // The folder's own path, already whole, and a name: nothing to tidy.
        if (! isFolder)
            files.add (juce::File::createFileWithoutCheckingPath (
                juce::String (juce::CharPointer_UTF8 (full.data()), juce::CharPointer_UTF8 (full.data() + full.size()))));
    }
    closedir (dir);
    return files;
}

juce::Array<juce::File> MultimonoFileCollector::collectSet (const juce::File& file, const juce::String& prefix,
                                                            juce::Array<juce::File>& candidates, bool takeFromCandidates)
{
    juce::Array<juce::File> set { file };

    for (int i = candidates.size(); --i >= 0;)
    {
        const auto& other = candidates.getReference (i);
        if (! isMultimonoFileWithPrefix (other, prefix, nullptr, nullptr))
            continue;

        const bool alreadyThere = std::any_of (set.begin(), set.end(), [&] (const juce::File& f) { return f.getFullPathName().equalsIgnoreCase (other.getFullPathName()); });
        if (! alreadyThere)
            set.add (other);
        if (takeFromCandidates)
            candidates.remove (i);
    }

    sortSet (set);
    writeSet (set);
    return set;
}

void MultimonoFileCollector::writeSet (const juce::Array<juce::File>& set)
{
    juce::String lines;
    for (auto& f : set)
        lines << f.getFullPathName() << "\n";
    const auto text = lines.toStdString();
    std::cerr.write (text.data(), (std::streamsize) text.size());
}

void MultimonoFileCollector::sortSet (juce::Array<juce::File>& set)
{
    if (set.size() < 2)
        return;

    // Equal priorities (A1 next to L) fall back to the path, so the order
    // never depends on how the folder was listed.
    std::sort (set.begin(), set.end(), [] (const juce::File& a, const juce::File& b) {
        const auto c = MyFileComparator::compareElements (a, b);
        if (c != 0)
            return c < 0;
        return a.getFullPathName() < b.getFullPathName();
    });
}

MultimonoFileCollector::MultimonoFileCollector (juce::File dir)
    : directory (std::move (dir))
{
    auto remaining = listFolder (directory);

    while (! remaining.isEmpty())
    {
        const auto file = remaining.getLast();
        remaining.removeLast();

        juce::String prefix;
        if (isMultimonoFileWithPrefix (file, {}, &prefix, nullptr))
        {
            entries.add ({ collectSet (file, prefix, remaining, true) });
        }
        else
        {
            entries.add ({ { file } });
        }
    }

    juce::String summary;
    summary << "Total Entries: " << entries.size() << "\n";
    if (! entries.isEmpty())
        summary << "Multimono files: " << entries.getReference (0).files.size() << "\n";
    const auto text = summary.toStdString();
    std::cerr.write (text.data(), (std::streamsize) text.size());
}

MultimonoFileCollector::MultimonoFileCollectorEntry MultimonoFileCollector::groupOne (juce::File file)
{
    juce::String prefix;
    if (! isMultimonoFileWithPrefix (file, {}, &prefix, nullptr))
        return {};

    auto listing = listFolder (file.getParentDirectory());
    return { collectSet (file, prefix, listing, false) };
}
