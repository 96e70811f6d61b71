#pragma once

#include "PurchaseResolutions.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <string>

/** The record of one sound, local file or cloud catalogue entry: a handle on
    a value tree of type "SoundProperties" whose properties are the fields of
    the sound document (keys: the `metadata` identifiers, see MarlMetadata).

    Copy construction makes a deep copy with a tree of its own; assignment
    makes both records share one tree. A record, with every record that
    shares its tree, is used by one thread at a time. Nothing here throws;
    missing fields read as void values and empty texts. */
class MarlSound
{
public:
    /** A new empty tree, `written` false, no subscription. */
    MarlSound();

    /** Wraps the given tree (shared, not copied); `written` false. */
    explicit MarlSound (const juce::ValueTree& tree);

    /** A deep copy: a new tree with the other's properties and children
        (none when the other has none), its `written` flag, and a
        subscription of its own. Display flags are not copied. */
    MarlSound (const MarlSound& other);

    /** Shares the other's tree and takes its `written` flag and display
        flags; subscribes anew when the other holds a subscription. */
    MarlSound& operator= (const MarlSound& other);

    /** Takes the other's tree, `written` flag and display flags; the other
        is left without a tree. A purchase subscription is made anew for this
        record (the other's is dropped), so growing an array of records keeps
        every record whole and flagged. */
    MarlSound (MarlSound&& other) noexcept;
    MarlSound& operator= (MarlSound&& other) noexcept;

    ~MarlSound();

    //==============================================================================
    /** A copy of the field's value; void when missing or without a tree. */
    juce::var getProperty (const juce::Identifier& field) const;

    /** The field setter: stores the value without undo (listeners told only
        when it changed) and sets `written`, also when the value was already
        there. Does nothing without a tree. */
    void setProperty (const juce::Identifier& field, const juce::var& value);

    /** Takes the given tree (shared) when this record has a tree; then
        subscribes anew for purchases. */
    void setMetadataTree (const juce::ValueTree& tree);

    const juce::ValueTree& getMetadataTree() const noexcept { return tree; }
    bool hasTree() const noexcept { return tree.isValid(); }
    bool hasBeenWritten() const noexcept { return written; }

    //==============================================================================
    juce::String getSoundId() const;
    bool isCloudSound() const;
    bool isHoltSound() const;
    int getCost() const;
    bool isOwnedSound() const;
    bool isPurchasable() const;
    void listenForPurchases();
    bool isSubscribedToPurchases() const noexcept { return purchaseListener != nullptr; }

    bool isContainedInCollection (const juce::String& collectionId) const;
    juce::StringArray getContainingCollectionIds() const;
    juce::StringArray getMultimonoFiles() const;
    int getNumChannels() const;
    juce::String displayStringForProperty (const juce::Identifier& field) const;

    //==============================================================================
    void refreshNormalizedFields();
    void refreshSearchableFields();

    /** Refreshes the broadcast-wave values and the iXML document that a
        write-back puts into the file; does nothing unless `written` is set. */
    void refreshBextAndXML();

    juce::String createSearchableField (bool forAutocomplete) const;

    /** The keywords of a file name: the extension cut, blanks between words
        of camel case and in place of _ ! @ # $ % ^ & * + , - . */
    static std::string parseFilenameToKeywords (const std::string& filename);

    /** The product page of a cloud sound, or an empty URL. */
    juce::URL getWebsiteUrl() const;

    /** The base of the product pages: an HTTPS address ending in "/sound-effects". */
    static const juce::String& websiteBase();

    /** Display flags of the results list (1 played, 2 purchase grace period,
        4 file missing); not copied by the copy constructor, kept by moves. */
    int resultFlags = 0;

private:
    juce::ValueTree tree;
    mutable bool written = false;
    std::unique_ptr<PurchaseResolutions::Listener> purchaseListener;

    bool isSubscriptionWindowOpen (juce::int64 expiration) const;
    juce::String text (const juce::Identifier& field) const;

    JUCE_LEAK_DETECTOR (MarlSound)
};
