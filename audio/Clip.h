#pragma once

#include "AudioConstants.h"
#include "sound/MarlSound.h"

#include <juce_data_structures/juce_data_structures.h>

/** The part of one sound that is auditioned and delivered: view range,
    selection, base gain and transposition, reverse, channel flags, and a
    fade-in and a fade-out (the two "Fade" trees below the child "Fades").

    A thin class around the "Clip" value tree, which every editor reads and
    writes directly; copies are deep, so an export can render a copy while
    the user keeps editing. Message thread only. */
class Clip
{
public:
    explicit Clip (const MarlSound& sound);
    Clip (const Clip& other);
    Clip& operator= (const Clip& other);
    ~Clip();

    /** Ready, with its trees, and a record holding at least one field. */
    bool isValid() const;

    juce::ValueTree getFadeInTree();
    juce::ValueTree getFadeOutTree();

    /** The record's multimono files, or its one "filePath". */
    juce::StringArray getFilePaths() const;

    void setChannelEnableds (juce::Array<bool> enableds);
    juce::Array<bool> getChannelEnableds() const;

    static const juce::Identifier idType, idName, idProperty, idViewStart, idViewEnd, idReverse, idStreamFromDisk,
        idMute, idSolo, idWeight, idSumToMono, idChannelEnableds;

    juce::ValueTree state;
    juce::ValueTree fadesTree;
    MarlSound sound;

    juce::CachedValue<double> selectionValid, selectionStart, selectionEnd, viewStart, viewEnd;
    juce::CachedValue<bool> reverse, mute, solo;
    juce::CachedValue<float> weight;
    juce::CachedValue<bool> sumToMono;

private:
    juce::ValueTree fadesChild();
    juce::ValueTree fadeTreeOfType (const juce::String& typeName);
    void bindViews();
    void copyFrom (const Clip& other);

    JUCE_LEAK_DETECTOR (Clip)
};
