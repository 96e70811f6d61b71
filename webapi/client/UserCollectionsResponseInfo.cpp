/*
 * Turns the user-collections reply into two value trees, one for sources and one for collections,
 * and hangs them under a common response tree.
 */
#include "UserCollectionsResponseInfo.h"

#include <collections/InfoParser.h>

using namespace UserCollectionsResponseInfoFields;

UserCollectionsResponseInfo::UserCollectionsResponseInfo()
    : sources (juce::Identifier (UserCollectionsResponseInfoFields::sources)),
      collections (juce::Identifier (UserCollectionsResponseInfoFields::collections)),
      response (juce::Identifier (responseType))
{
}

// The default constructor runs first because the trees need a type before children can be added.
UserCollectionsResponseInfo::UserCollectionsResponseInfo (const juce::var& reply) : UserCollectionsResponseInfo()
{
    const auto sourceList = reply.getProperty (juce::Identifier (UserCollectionsResponseInfoFields::sources), {});
    if (auto* items = sourceList.getArray())
    {
        for (const auto& item : *items)
            sources.appendChild (InfoParser::jsonToValueTree (item, SourceInfoFields::sourceType, nullptr), nullptr);
        // Reached only if the reply holds an array: an empty array still adds an empty child, a
        // missing one adds none. ValueTree is a shared handle, so sources and this child are the
        // same tree.
        response.appendChild (sources, nullptr);
    }
    const auto collectionList = reply.getProperty (juce::Identifier (UserCollectionsResponseInfoFields::collections), {});
    if (auto* items = collectionList.getArray())
    {
        for (const auto& item : *items)
            collections.appendChild (InfoParser::jsonToValueTree (item, UserCollectionsResponseInfoFields::collections, nullptr), nullptr);
        response.appendChild (collections, nullptr);
    }
}
