// A process of its own that writes edited metadata back into one file, as
// the batch write-back does, so that a test can kill it part way:
//     records_rewrite_child <file>
// Exit code 0 when the file was rewritten, 1 when it was not.

#include "DatabaseFieldNames.h"
#include "writeback/MetadataWriteBack.h"

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    const juce::File file (juce::String::fromUTF8 (argv[1]));
    MarlSound sound;
    sound.setProperty (metadata::filePath, file.getFullPathName());
    sound.setProperty (metadata::description, "Rewritten by a process that may be killed");
    return MetadataWriteBack::doMetadataReplacement (file, &sound, {}) ? 0 : 1;
}
