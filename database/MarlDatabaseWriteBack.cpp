#include "MarlDatabase.h"

#include "DatabaseFieldNames.h"
#include "metadata/MarlMetadata.h"
#include "sound/MarlSound.h"
#include "writeback/MetadataWriteBack.h"

// Writing metadata back into audio files. The work itself lives in the
// records' write-back (chunk-preserving rewrites through a temporary file);
// the database object hosts the operations and keeps its catalogue's copy of
// "dirty" in step with the file.

namespace
{
int dirtyFieldNumber()
{
    static const int number = [] {
        for (const auto& entry : MarlMetadata::getAllFields())
            if (entry.identifier == metadata::dirty)
                return entry.id;
        jassertfalse;
        return -1;
    }();
    return number;
}
} // namespace

juce::StringPairArray MarlDatabase::getMetadataValuesToWrite (MarlSound* sound)
{
    return MetadataWriteBack::getMetadataValuesToWrite (sound);
}

bool MarlDatabase::doMetadataReplacement (juce::File file, MarlSound* sound, juce::File picture, juce::String* whyNot)
{
    return MetadataWriteBack::doMetadataReplacement (file, sound, picture, whyNot);
}

void MarlDatabase::writeSoundToDiskIfDirty (MarlSound& sound, juce::String* whyNot)
{
    // The clean state reaches the catalogue on the message thread, through a
    // copy of the record; a database object gone by then is left alone.
    juce::WeakReference<MarlDatabase> self (this);
    MetadataWriteBack::writeSoundToDiskIfDirty (
        sound, [self] (MarlSound copy) {
            if (auto* db = self.get())
                db->updateMetadataField (copy, dirtyFieldNumber(), "0", true);
        },
        whyNot);
}
