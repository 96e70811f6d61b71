#include "Remapper.h"

#include "DatabaseFieldNames.h"
#include "MarlLogger.h"
#include "MarlScanner.h"
#include "Options.h"
#include "RemapTable.h"
#include "ResourceUtilities.h"

JUCE_IMPLEMENT_SINGLETON (Remapper)

const juce::Identifier Remapper::optionMapsEscaped { "mapsEscaped" };

namespace
{
constexpr int missingFileFlag = 4;

juce::Identifier suffixed (const char* suffix)
{
    return juce::Identifier (Options::optionRemapperMap.toString() + suffix);
}
} // namespace

Remapper::Remapper()
    : updater (*this)
{
    loadMapFromSettings();
}

Remapper::~Remapper()
{
    if (! saveOnChange)
        saveMapToSettings ({});
    clearSingletonInstance();
    updater.paused = false;
    updater.signalThreadShouldExit();
    updater.notify();
    updater.stopThread (500);
}

juce::String Remapper::currentUserId()
{
    return MarlScanner::signedInUserId()();
}

juce::String Remapper::validatePath (const juce::String& path)
{
    return RemapTable::validatePath (path);
}

void Remapper::loadMapFromSettings()
{
    const auto userId = currentUserId();

    auto rewrite = [this, &userId] (const juce::StringPairArray& table)
    {
        saveMapToSettings (table.size() == 0 ? juce::StringPairArray (true) : table);
        if (table.size() == 0)
        {
            Options::removeOption (suffixed ("_keys"), userId);
            Options::removeOption (suffixed ("_vals"), userId);
        }
        if (auto* options = Options::getInstance())
            options->writeBoolOption (optionMapsEscaped, true, userId);
    };

    if (! Options::readBoolOption (Options::optionMapsConverted, false, userId))
    {
        // The oldest form joined entries with ",".
        rewrite (Options::readStringPairArrayOption (Options::optionRemapperMap, {}, userId, ","));
        if (auto* options = Options::getInstance())
            options->writeBoolOption (Options::optionMapsConverted, true, userId);
    }
    else if (! Options::readBoolOption (optionMapsEscaped, false, userId))
    {
        // Joined with "|" but not escaped yet.
        rewrite (Options::readStringPairArrayOption (Options::optionRemapperMap, {}, userId, "|"));
    }

    const auto stored = Options::readStringPairArrayOption (Options::optionRemapperMap, {}, userId, "|");
    juce::StringPairArray decoded (true);
    for (int i = 0; i < stored.size(); ++i)
        decoded.set (RemapTable::decodeEntry (stored.getAllKeys()[i]), RemapTable::decodeEntry (stored.getAllValues()[i]));

    const juce::ScopedLock sl (mapLock);
    map = decoded;
}

void Remapper::saveMapToSettings (const juce::StringPairArray& newMap)
{
    const auto table = newMap.size() == 0 ? getMap() : newMap;
    const auto userId = currentUserId();

    if (table.size() == 0)
    {
        Options::removeOption (suffixed ("_keys"), userId);
        Options::removeOption (suffixed ("_vals"), userId);
    }
    else if (auto* options = Options::getInstance())
    {
        juce::StringArray keys, values;
        for (int i = 0; i < table.size(); ++i)
        {
            keys.add (RemapTable::encodeEntry (table.getAllKeys()[i]));
            values.add (RemapTable::encodeEntry (table.getAllValues()[i]));
        }
        options->writeStringArrayOption (suffixed ("_keys"), keys, userId, "|");
        options->writeStringArrayOption (suffixed ("_vals"), values, userId, "|");
    }

    MarlLogger::getInstance().logDebug ("Remapper::saveMapToSettings:",
                                        "userId: " + userId + " size:" + juce::String (table.size()) + " keys: "
                                            + juce::String (table.getAllKeys().size()) + " vals: " + juce::String (table.getAllValues().size()));
}

void Remapper::removeMap (const juce::String& source)
{
    juce::StringPairArray changed;
    {
        const juce::ScopedLock sl (mapLock);
        if (! map.containsKey (source))
            return;
        map.remove (juce::StringRef (source));
        changed = map;
    }
    if (saveOnChange)
    {
        if (changed.size() == 0)
            saveMapToSettings ({});
        else
            saveMapToSettings (changed);
    }
}

void Remapper::setMapping (const juce::String& source, const juce::String& target)
{
    juce::StringPairArray changed;
    {
        const juce::ScopedLock sl (mapLock);
        map.set (validatePath (source), validatePath (target));
        changed = map;
    }
    if (saveOnChange)
        saveMapToSettings (changed);
}

juce::StringPairArray Remapper::getMap() const
{
    const juce::ScopedLock sl (mapLock);
    return map;
}

//==============================================================================
Remapper::Updater::Updater (Remapper& o)
    : juce::Thread ("Remapper"), owner (&o)
{
}

Remapper::Updater::~Updater()
{
    stopThread (500);
}

void Remapper::Updater::remapRecord (MarlSound& sound) const
{
    const auto filePath = sound.getProperty (metadata::filePath).toString();
    auto result = filePath;

    if (! (Options::remapMissingFilesOnly() && ResourceUtilities::pathExists (filePath)))
        result = RemapTable::remapPath (owner->getMap(), filePath);

    sound.setProperty (metadata::filePath, result);
    if (ResourceUtilities::pathExists (result))
        sound.resultFlags &= ~missingFileFlag;
    else
        sound.resultFlags |= missingFileFlag;
}

void Remapper::Updater::run()
{
    for (;;)
    {
        auto* list = results.load();
        if (threadShouldExit() || list == nullptr)
            return;

        int size = 0;
        {
            const juce::ScopedLock sl (list->getLock());
            size = list->size();
        }
        if (size == 0)
            return;

        if (! paused)
        {
            const int lim = limit.load();
            const int end = (lim > 0 && lim < size) ? lim : size;
            const int i = index.load();

            if (i < end)
            {
                {
                    const juce::ScopedLock sl (list->getLock());
                    if (i < list->size())
                    {
                        auto& sound = list->getReference (i);
                        const bool skip = ! sound.hasTree() || sound.getMetadataTree().getNumProperties() == 0
                                          || sound.isCloudSound() || paused;
                        if (! skip)
                            remapRecord (sound);
                    }
                }
                ++index;
            }

            const int now = index.load();
            if (now == size || now == limit.load())
                sendChangeMessage();
        }

        while (! threadShouldExit())
        {
            int currentSize = 0;
            {
                const juce::ScopedLock sl (list->getLock());
                currentSize = list->size();
            }
            const int i = index.load();
            const int lim = limit.load();
            const bool atEnd = i >= currentSize || (lim > 0 && i >= lim);
            if (! (paused || atEnd))
                break;
            wait (10);
        }
    }
}
