#pragma once

#include "Exchange.h"

// One function per endpoint; the table in Registry.cpp maps paths to them.
namespace holtapi::handlers
{
void reachability (Exchange&);
void authenticateUrl (Exchange&);
void identify (Exchange&);
void signInPage (Exchange&);
void search (Exchange&);
void userCollections (Exchange&);
void manageCollection (Exchange&);
void deleteCollection (Exchange&);
void unsubscribeCollection (Exchange&);
void collectionHistory (Exchange&);
void collectionMembers (Exchange&);
void collectionTree (Exchange&);
void setCollectionShare (Exchange&);
void getCollectionShare (Exchange&);
void collectionOwner (Exchange&);
void soundInfo (Exchange&);
void multiSoundInfo (Exchange&);
void libraries (Exchange&);
void analytics (Exchange&);
void preview (Exchange&);
void movedPreview (Exchange&);
void download (Exchange&);
void artwork (Exchange&);
void versionText (Exchange&);
void page (Exchange&);
void soundCheckout (Exchange&);
void testControl (Exchange&);

/** The account of the body's "ApiKey" (or "apiKey"); replies 401 and
    returns nullptr when there is none. */
const Account* requireAccount (Exchange&, const juce::var& body);
} // namespace holtapi::handlers
