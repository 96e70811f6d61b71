/*
 * Keeps a map from parent collection and folder path to the collection made for them, and mirrors
 * it as JSON in the catalogue. The constructor loads the previous record into left and entries;
 * lookups read left, while folderCollection adds to entries, marks the key in touched and rewrites
 * the whole record. finished drops the touched keys, then saves what remains or clears the record.
 */
#include "ImportProgress.h"

#include "MarlLogger.h"
#include "ScanCatalogue.h"

ImportProgress::ImportProgress (ScanCatalogue* c) : catalogue (c)
{
    if (catalogue != nullptr)
        left = fromText (catalogue->loadImportProgress());
    // Starts from the old folders because save writes the whole map: the first new folder would
    // otherwise erase them from the record.
    entries = left;
}

juce::String ImportProgress::collectionLeftFor (const juce::String& parentId, const juce::String& folderPath) const
{
    auto found = left.find ({ parentId, folderPath });
    return found != left.end() ? found->second : juce::String();
}

void ImportProgress::folderCollection (const juce::String& parentId, const juce::String& folderPath, const juce::String& collectionId)
{
    entries[{ parentId, folderPath }] = collectionId;
    touched.insert ({ parentId, folderPath });
    save();
}

void ImportProgress::finished()
{
    if (catalogue == nullptr)
        return;
    // With A and B left over and B and C touched, A alone survives for the next import.
    for (auto& key : touched)
        entries.erase (key);
    if (entries.empty())
    {
        if (! left.empty() || ! touched.empty())
            catalogue->clearImportProgress();
    }
    else
        save();
    touched.clear();
    left = entries;
}

void ImportProgress::save()
{
    if (catalogue != nullptr && ! catalogue->saveImportProgress (toText (entries)))
        MarlLogger::getInstance().logWarning ("MarlScanner::ImportProgress:", "The import's folder collections could not be recorded.");
}

juce::String ImportProgress::toText (const Entries& e)
{
    juce::Array<juce::var> folders;
    for (auto& [key, id] : e)
    {
        auto* folder = new juce::DynamicObject();
        folder->setProperty ("parent", key.first);
        folder->setProperty ("path", key.second);
        folder->setProperty ("collection", id);
        folders.add (juce::var (folder));
    }
    auto* record = new juce::DynamicObject();
    record->setProperty ("folders", folders);
    return juce::JSON::toString (juce::var (record), true);
}

ImportProgress::Entries ImportProgress::fromText (const juce::String& text)
{
    Entries e;
    if (text.isEmpty())
        return e;
    const auto record = juce::JSON::parse (text);
    if (auto* folders = record["folders"].getArray())
        for (auto& f : *folders)
        {
            const auto parent = f["parent"].toString(), path = f["path"].toString(), id = f["collection"].toString();
            // An entry lacking any of the three is skipped; the others still load.
            if (parent.isNotEmpty() && path.isNotEmpty() && id.isNotEmpty())
                e[{ parent, path }] = id;
        }
    return e;
}
