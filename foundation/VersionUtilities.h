#pragma once

#include <juce_core/juce_core.h>

/** The program's own version and the ordering of dotted version texts.
    Static functions only; never instantiated. */
class VersionUtilities
{
public:
    VersionUtilities() = delete;

    /** The value of "CFBundleShortVersionString" in the bundle's
        "Contents/Info.plist" (the bundle folder of ResourceUtilities).
        Empty when the file or the key is missing. Read anew on every call;
        safe to call from any thread and before main. */
    static juce::String getVersionString();

    /** Compares two dotted version texts part by part: -1 when a is older
        than b, 1 when newer, 0 when equal. Missing and empty parts count as
        0, parts compare as numbers ("1.10" is newer than "1.9"). A
        pre-release suffix after a dash ("4.4.18-rc0") ranks below the same
        version without one and is otherwise compared part by part. */
    static int compareVersionStrings (juce::String a, juce::String b);
};
