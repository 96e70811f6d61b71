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
} // namespace harkwell::bench
