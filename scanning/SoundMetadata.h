#pragma once

#include "sound/MarlSound.h"

#include <juce_data_structures/juce_data_structures.h>

/** The caller's inputs for building a sound record from one audio file. */
struct SoundMetadataOptions
{
    juce::String userId;
    juce::String collectionId;           // the collection a new sound joins
    juce::String maintenanceTransaction; // tag of the scan run
    juce::int64 scanTime = 0;            // ms since 1970 UTC
    bool isUpdate = false;               // refresh the catalogued sound in existingSound
    bool markForCollectionSync = false;  // a new sound also gets collectionsToSync
    juce::ValueTree existingSound;       // written in place when isUpdate
};

/** The record built, and the text fields that were not valid UTF-8. */
struct SoundMetadataResult
{
    MarlSound sound;                              // no fields when the file could not be used
    juce::StringPairArray invalidFields { true }; // field name -> text before repair
};
