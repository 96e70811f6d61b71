#pragma once

#include "sound/MarlSound.h"

#include <functional>

/** Writes a sound record's edited metadata into its audio file: a "bext"
    and an "iXML" chunk and, when a picture is given, an ID3 tag with that
    picture in an "ID3 " chunk for WAV files; an "iXML" chunk for AIFF files.
    Every other chunk keeps its bytes and the samples stay bit for bit; the
    file is rewritten through a temporary file beside it and is left
    byte-identical whenever the rewrite fails. FLAC and other formats are
    refused.

    These are the write-back operations that MarlDatabase hosts; they use
    none of its state. The database's own operations forward to them:

        bool MarlDatabase::doMetadataReplacement (File f, MarlSound* s, File picture)
            { return MetadataWriteBack::doMetadataReplacement (f, s, picture); }

        void MarlDatabase::writeSoundToDiskIfDirty (MarlSound& sound)
            { MetadataWriteBack::writeSoundToDiskIfDirty (sound, [this] (MarlSound copy)
                  { updateMetadataField (copy, <id of "dirty">, "0", true); }); }

    Each call builds its own readers and formats; calls on different files
    may run at the same time on any threads, rewrites of one file are
    serialised. */
class MetadataWriteBack
{
public:
    /** Runs on the message thread with a copy of the record once its file
        was written: the catalogue's copy of `dirty` is set to 0 there. */
    using MarkCleanInCatalogue = std::function<void (MarlSound)>;

    /** The values to write, keys ignoring case: the seven "bwav ..." values
        and "iXML". Refreshes the record's broadcast-wave and iXML fields first. */
    static juce::StringPairArray getMetadataValuesToWrite (MarlSound* sound);

    /** Rewrites one file from one record, optionally adding a picture (an
        empty path means none); true when the file was rewritten. When it
        was not and `whyNot` is given, that gets the reason in words a user
        can read ("there is not enough free space on its disk"). */
    static bool doMetadataReplacement (const juce::File& file, MarlSound* sound, const juce::File& picture,
                                       juce::String* whyNot = nullptr);

    /** Writes the record into its own file ("filePath") and, when that
        worked, sets its `dirty` field to 0 and has markClean run on the
        message thread (directly when already there). When the file was not
        written and `whyNot` is given, that gets the reason. */
    static void writeSoundToDiskIfDirty (MarlSound& sound, MarkCleanInCatalogue markClean, juce::String* whyNot = nullptr);

    /** "image/png" for a name ending in ".png" (letter case counts), else "image/jpeg". */
    static juce::String pictureMimeType (const juce::File& picture);

private:
    MetadataWriteBack() = delete;
};
