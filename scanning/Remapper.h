#pragma once

#include "sound/SoundResultList.h"

#include <juce_events/juce_events.h>

#include <atomic>

/** Per-user table of folder mappings (old folder -> new folder) and the
    thread that rewrites the file paths of the local sounds in the current
    search results by it, marking those whose file is missing. Touches only
    the result list, never the catalogue.

    One instance per process, created on first use on the message thread.
    The table is read and edited only through the methods below, under the
    table's lock, so the walk never sees a half-edited table.

    The walk takes the result list's lock only to copy a few records' paths
    and, after asking the disk without it, to store the new paths into those
    same records; records that a new search replaced meanwhile are read again. */
class Remapper : public juce::DeletedAtShutdown
{
public:
    /** The walk's thread. Once started it runs until it is told to exit
        (stopThread, or the Remapper's destruction), waiting while there is
        no list, the list is empty, the walk is paused or at its limit: a
        starter that finds it running only needs to call notify(). */
    class Updater : public juce::Thread,
                    public juce::ChangeBroadcaster
    {
    public:
        explicit Updater (Remapper& owner);
        ~Updater() override;

        void run() override;

        std::atomic<int> index { 0 };
        std::atomic<int> limit { -1 };
        std::atomic<bool> paused { false };
        std::atomic<SoundResultList*> results { nullptr }; // not owned; the search manager's list
        Remapper* owner;

        /** Remaps one record (see the class comment); exposed for tests. */
        void remapRecord (MarlSound& sound) const;

    private:
        JUCE_DECLARE_NON_COPYABLE (Updater)
    };

    Remapper();
    ~Remapper() override;

    JUCE_DECLARE_SINGLETON (Remapper, true)

    /** The folder form of a path (see RemapTable::validatePath). */
    static juce::String validatePath (const juce::String& path);

    /** Stores `newMap`, or the current table when `newMap` is empty, for the
        signed-in user; an empty table removes the stored one. */
    void saveMapToSettings (const juce::StringPairArray& newMap);

    /** Removes the entry of `source` (ignoring case), saving when saveOnChange. */
    void removeMap (const juce::String& source);

    /** Sets (or replaces) one entry, both sides validated; saves when saveOnChange. */
    void setMapping (const juce::String& source, const juce::String& target);

    /** A copy of the table, in insertion order. */
    juce::StringPairArray getMap() const;

    /** Reads the signed-in user's table from the settings (converting older
        stored forms once). */
    void loadMapFromSettings();

    Updater updater;
    bool saveOnChange = true;

    /** The settings key of the escaped stored form (a per-user flag). */
    static const juce::Identifier optionMapsEscaped;

private:
    static juce::String currentUserId();

    mutable juce::CriticalSection mapLock;
    juce::StringPairArray map { true };

    JUCE_DECLARE_NON_COPYABLE (Remapper)
};
