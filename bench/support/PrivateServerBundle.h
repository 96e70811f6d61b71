#pragma once

// A benchmark's own copy of the build's document server. A database object
// that stops without having started a server sweeps every server below the
// bundle that HARKWELL_BUNDLE_DIR names (and an application started meanwhile
// sweeps every server whose path names the product), so a server started from
// the build's bundle can be killed by another process's tests mid-run. The
// copy lies below a folder of the benchmark's own whose path does not name
// the product, and HARKWELL_BUNDLE_DIR then names that copy's bundle.

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

namespace harkwell::bench
{
/** Copies the server of the bundle that HARKWELL_BUNDLE_DIR names into
    folder/Contents/Resources/mongod and points HARKWELL_BUNDLE_DIR at folder.
    False (with a line on the error stream) when there is nothing to copy or
    the copy fails. */
inline bool usePrivateServerBundle (const juce::File& folder)
{
    const auto* bundle = std::getenv ("HARKWELL_BUNDLE_DIR");
    const auto bundled = juce::File (bundle != nullptr ? bundle : "").getChildFile ("Contents/Resources/mongod");
    if (bundle == nullptr || ! bundled.existsAsFile())
    {
        std::fprintf (stderr, "no document server at %s\n", bundled.getFullPathName().toRawUTF8());
        return false;
    }
    const auto copy = folder.getChildFile ("Contents/Resources/mongod");
    if (! copy.getParentDirectory().createDirectory() || ! bundled.copyFileTo (copy) || ! copy.setExecutePermission (true))
    {
        std::fprintf (stderr, "cannot copy %s to %s\n", bundled.getFullPathName().toRawUTF8(), copy.getFullPathName().toRawUTF8());
        return false;
    }
    setenv ("HARKWELL_BUNDLE_DIR", folder.getFullPathName().toRawUTF8(), 1);
    return true;
}
/** usePrivateServerBundle, for a benchmark that needs more of the bundle:
    the named executables (the server among them) copied, every other entry of
    the bundle's resources (icons, fonts, view presets) linked. */
inline bool usePrivateBundleWith (const juce::File& folder, const juce::StringArray& copiedExecutables)
{
    const auto* bundle = std::getenv ("HARKWELL_BUNDLE_DIR");
    const auto from = juce::File (bundle != nullptr ? bundle : "").getChildFile ("Contents/Resources");
    if (bundle == nullptr || ! usePrivateServerBundle (folder))
        return false;
    const auto to = folder.getChildFile ("Contents/Resources");
    for (const auto& entry : juce::RangedDirectoryIterator (from, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto source = entry.getFile();
        const auto target = to.getChildFile (source.getFileName());
        if (target.exists())
            continue;
        const bool made = copiedExecutables.contains (source.getFileName())
                              ? source.copyFileTo (target) && target.setExecutePermission (true)
                              : source.createSymbolicLink (target, true);
        if (! made)
        {
            std::fprintf (stderr, "cannot place %s in %s\n", source.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8());
            return false;
        }
    }
    return true;
}
} // namespace harkwell::bench
