#include "ScopedLockFile.h"

ScopedLockFile::ScopedLockFile (const juce::File& lockFile)
    : file (lockFile),
      timeTaken (juce::Time::currentTimeMillis())
{
}

ScopedLockFile::~ScopedLockFile()
{
    if (file.existsAsFile())
        file.deleteFile();
}

bool ScopedLockFile::create()
{
    file.getParentDirectory().createDirectory();
    return file.existsAsFile() || file.create().wasOk();
}
