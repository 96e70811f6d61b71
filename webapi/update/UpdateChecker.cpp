/*
 * Fetches a published version text into a file and compares it with the running version.
 * performCheck() clears the old result, starts the download and returns; finished() later reads
 * the same file back, so both depend on downloadedFile() naming one path. The result is stored in
 * updateAvailable before the change message goes out, so a listener reads the new value.
 */
#include "UpdateChecker.h"

#include "ApiConstants.h"
#include "ResourceUtilities.h"
#include "VersionUtilities.h"

#include <iostream>

UpdateChecker::~UpdateChecker()
{
    // Ends the download while the members that finished() uses still exist.
    downloadTask.reset();
}

juce::File UpdateChecker::downloadedFile()
{
    return ResourceUtilities::getApplicationSupportDirectory().getChildFile ("misc").getChildFile ("downloaded_version.txt");
}

void UpdateChecker::performCheck (bool byUser)
{
    // A check still running ends first (its thread is joined): it would
    // otherwise write the version file, and answer, beside the new one.
    downloadTask.reset();
    updateAvailable = false;
    userInitiated = false;
    downloadedFile().getParentDirectory().createDirectory();
    userInitiated = byUser;
    // The earlier text goes first, so it cannot be taken for the answer of this check.
    downloadedFile().deleteFile();

    const auto address = versionUrl.isNotEmpty() ? versionUrl : HOLT::APIClient::Constants::versionFileUrl.get();
    downloadTask = juce::URL (address).downloadToFile (downloadedFile(), juce::URL::DownloadTaskOptions().withListener (this));
}

namespace
{
bool threeNumbers (const juce::String& text, int (&parts)[3])
{
    juce::StringArray tokens;
    tokens.addTokens (text, ".", "\"");
    if (tokens.size() != 3)
        return false;
    // Reading stops at the first non-digit, so "3" with a line break after it gives 3; a part
    // without a leading digit gives 0.
    for (int i = 0; i < 3; ++i)
        parts[i] = tokens[i].initialSectionContainingOnly ("0123456789").getIntValue();
    return true;
}

bool atLeastThreeNumbers (const juce::String& text, int (&parts)[3])
{
    juce::StringArray tokens;
    tokens.addTokens (text, ".", "\"");
    if (tokens.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i)
        parts[i] = tokens[i].initialSectionContainingOnly ("0123456789").getIntValue();
    return true;
}
} // namespace

bool UpdateChecker::isNewer (const juce::String& published, const juce::String& running, bool& readable)
{
    int p[3] {}, r[3] {};
    readable = threeNumbers (published, p) && atLeastThreeNumbers (running, r);
    if (! readable)
        return false;
    // The first part that differs decides, so 2.0.0 is newer than 1.9.9; equal versions are not
    // newer.
    if (p[0] != r[0])
        return p[0] > r[0];
    if (p[1] != r[1])
        return p[1] > r[1];
    return p[2] > r[2];
}

void UpdateChecker::finished (juce::URL::DownloadTask* task, bool success)
{
    if (task == nullptr || ! success)
        return;
    const auto text = downloadedFile().loadFileAsString();
    bool readable = false;
    const bool newer = isNewer (text, runningVersion.isNotEmpty() ? runningVersion : VersionUtilities::getVersionString(), readable);
    if (! readable)
        return;
    updateAvailable = newer;
    if (newer)
        std::cerr << "Latest Version: " << text << "\n";
    changes.sendChangeMessage();
}
