/*
 * Moves stored sound paths to new folders by a table of folder pairs. remapPath reduces a path to
 * its folder with validatePath, takes the first source that begins it, and joins the target, the
 * rest of the folder and the name from fileNameOf. encodeEntry and decodeEntry undo each other, so
 * folders can be kept in separated lists.
 */
#include "RemapTable.h"

#include "AudioConstants.h"
#include "ResourceUtilities.h"

juce::String RemapTable::validatePath (const juce::String& path)
{
    if (! ResourceUtilities::isValidPathForOS (path))
    {
        if (path.containsChar ('/'))
            return path.upToLastOccurrenceOf ("/", true, false);
        if (path.containsChar ('\\'))
            return path.upToLastOccurrenceOf ("\\", true, false);
        return path;
    }

    // A relative path is looked up from the working directory, but the result is still cut from
    // the text as given.
    const juce::File file (juce::File::isAbsolutePath (path) ? juce::File (path)
                                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path));
    juce::String result;

    bool hasAudioExtension = false;
    for (auto& extension : UrlSoundLoaderConstants::AudioExtensions)
        if (path.endsWithIgnoreCase (extension))
            hasAudioExtension = true;

    if (file.isDirectory() || (! file.exists() && ! hasAudioExtension))
        result = path;
    else
    {
        result = path.upToLastOccurrenceOf ("/", false, false);
        // A file directly in the root, such as /a.wav, leaves nothing before its slash.
        if (result.isEmpty())
            result = "/";
    }

    if (! result.endsWithChar ('/'))
        result << "/";
    return result;
}

juce::String RemapTable::fileNameOf (const juce::String& path)
{
    if (path.containsChar ('/'))
        return path.fromLastOccurrenceOf ("/", false, false);
    if (path.containsChar ('\\'))
        return path.fromLastOccurrenceOf ("\\", false, false);
    return path;
}

juce::String RemapTable::remapPath (const juce::StringPairArray& map, const juce::String& filePath)
{
    const auto folder = validatePath (filePath);
    const auto& keys = map.getAllKeys();
    const auto& values = map.getAllValues();

    for (int i = 0; i < keys.size(); ++i)
    {
        const auto& source = keys[i];
        if (source.isEmpty() || ! folder.startsWithIgnoreCase (source))
            continue;

        // With /old/ mapped to /new/, an existing /old/kit/a.wav has the folder /old/kit/, so the
        // parts are /new/, kit/ and a.wav.
        auto result = values[i] + folder.substring (source.length()) + fileNameOf (filePath);
        return result.replaceCharacter ('\\', '/');
    }
    return filePath;
}

juce::String RemapTable::encodeEntry (const juce::String& folder)
{
    // "%" goes first: done last, it would escape the signs just written and turn a|b into a%257Cb.
    return folder.replace ("%", "%25").replace ("|", "%7C").replace (",", "%2C");
}

juce::String RemapTable::decodeEntry (const juce::String& stored)
{
    juce::String result;
    for (int i = 0; i < stored.length(); ++i)
    {
        // Decoding takes one pass, so %257C gives %7C and not "|".
        const auto code = stored.substring (i + 1, i + 3).toUpperCase();
        if (stored[i] == '%' && (code == "25" || code == "7C" || code == "2C"))
        {
            result << (code == "25" ? "%" : code == "7C" ? "|"
                                                         : ",");
            i += 2;
        }
        else
            result << juce::String::charToString (stored[i]);
    }
    return result;
}
