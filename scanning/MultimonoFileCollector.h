#pragma once

#include <juce_core/juce_core.h>

/** Groups the files of one folder into sounds: single files, and multi-mono
    sets (one mono file per channel, named base.L.wav, base.R.wav, ...) in
    channel order.

    A channel file has a channel identifier as its last extension (drum.L) or
    as the extension before the last (drum.L.wav). Its set prefix is its full
    path without those extensions (/x/drum). Files belong to one set when
    their set prefixes are equal (case-sensitive), so drumkit.R.wav never
    joins drum.L.wav, whatever order the folder lists them in.

    Only lists folders and compares names; never opens a file. Immutable after
    construction; any thread. */
class MultimonoFileCollector
{
public:
    struct MultimonoFileCollectorEntry
    {
        juce::Array<juce::File> files;
    };

    /** Orders the members of a set by channel (L, R, C, LFE, Ls, Rs, or A1,
        A2, ... numerically); files of equal priority keep a stable order by
        full path. */
    struct MyFileComparator
    {
        static int compareElements (const juce::File& first, const juce::File& second);
        static int channelIdentifierToPriority (const juce::String& text);
    };

    /** Walks `directory` (files whose names hold a dot, not recursive, hidden
        files included) and fills `entries`: the entries come out in the
        reverse of the listing order, each set at the place of the first of
        its members met from the end. */
    explicit MultimonoFileCollector (juce::File directory);

    /** The set that `file` belongs to among the files of its own folder, in
        channel order and including `file`; no files when `file` is not a
        channel file. */
    static MultimonoFileCollectorEntry groupOne (juce::File file);

    /** True when `file` is a channel file and, for a non-empty `prefix`, its
        set prefix equals `prefix`. On true, stores the set prefix and the
        channel identifier through the pointers that are not null. */
    static bool isMultimonoFileWithPrefix (const juce::File& file, const juce::String& prefix,
                                           juce::String* setPrefix, juce::String* channel);

    static bool isChannelIdentifier (const juce::String& text);

    /** The files of a folder as the collector lists them. */
    static juce::Array<juce::File> listFolder (const juce::File& directory);

    juce::File directory;
    juce::Array<MultimonoFileCollectorEntry> entries;

private:
    static void sortSet (juce::Array<juce::File>& set);
    /** The set of `file` (set prefix `prefix`) among the candidates, walked
        from their end, in channel order; members are removed from the
        candidates when `takeFromCandidates`. */
    static juce::Array<juce::File> collectSet (const juce::File& file, const juce::String& prefix,
                                               juce::Array<juce::File>& candidates, bool takeFromCandidates);
    /** Writes each member's full path to the error stream, one per line. */
    static void writeSet (const juce::Array<juce::File>& set);
};
