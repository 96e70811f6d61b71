#include "VersionUtilities.h"

#include "ResourceUtilities.h"

juce::String VersionUtilities::getVersionString()
{
    const auto plist = ResourceUtilities::getBundleFolder().getChildFile ("Contents").getChildFile ("Info.plist");
    if (! plist.existsAsFile())
        return {};

    const auto root = juce::XmlDocument::parse (plist);
    if (root == nullptr)
        return {};

    // The information dictionary: <dict> holding <key>name</key> followed by
    // its value element.
    for (auto* dict : root->getChildWithTagNameIterator ("dict"))
    {
        for (auto* child = dict->getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (child->hasTagName ("key") && child->getAllSubText() == "CFBundleShortVersionString")
            {
                if (auto* value = child->getNextElement(); value != nullptr && value->hasTagName ("string"))
                    return value->getAllSubText().trim();

                return {};
            }
        }
    }

    return {};
}

namespace
{
/** The original part-by-part comparison over the whole text: every
    character other than "." takes part in the number with its code minus
    the code of "0". */
int compareDottedParts (const juce::String& a, const juce::String& b)
{
    const int lengthA = a.length();
    const int lengthB = b.length();
    int i = 0;
    int j = 0;

    while (i < lengthA || j < lengthB)
    {
        juce::uint32 valueA = 0;
        while (i < lengthA && a[i] != '.')
            valueA = valueA * 10u + static_cast<juce::uint32> (static_cast<int> (a[i++]) - '0');

        juce::uint32 valueB = 0;
        while (j < lengthB && b[j] != '.')
            valueB = valueB * 10u + static_cast<juce::uint32> (static_cast<int> (b[j++]) - '0');

        // 32-bit signed arithmetic, wrapping as the stored values do.
        const auto signedA = static_cast<juce::int32> (valueA);
        const auto signedB = static_cast<juce::int32> (valueB);

        if (signedA < signedB)
            return -1;
        if (signedA > signedB)
            return 1;

        ++i;
        ++j;
    }

    return 0;
}
} // namespace

int VersionUtilities::compareVersionStrings (juce::String a, juce::String b)
{
    // A pre-release text such as "4.4.18-rc0" is its release version plus a
    // label after the dash: the release parts decide first, and a
    // pre-release comes before its release.
    const auto releaseA = a.upToFirstOccurrenceOf ("-", false, false);
    const auto releaseB = b.upToFirstOccurrenceOf ("-", false, false);
    const auto labelA = a.fromFirstOccurrenceOf ("-", false, false);
    const auto labelB = b.fromFirstOccurrenceOf ("-", false, false);

    if (const int byRelease = compareDottedParts (releaseA, releaseB); byRelease != 0)
        return byRelease;

    const bool preA = a.containsChar ('-');
    const bool preB = b.containsChar ('-');

    if (preA != preB)
        return preA ? -1 : 1;

    if (! preA)
        return 0;

    const int byLabel = labelA.compareNatural (labelB);
    return byLabel < 0 ? -1 : (byLabel > 0 ? 1 : 0);
}
