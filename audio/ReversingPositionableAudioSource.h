#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A positionable source that can also play backwards. Positions are sample
    indices of the sound's own files; backwards, the read position is one past
    the last sample of the next block. */
class ReversingPositionableAudioSource : public juce::PositionableAudioSource
{
public:
    ~ReversingPositionableAudioSource() override = default;

    void setLooping (bool) override {}

    virtual void setReverse (bool shouldReverse) = 0;
    virtual bool isReverse() const = 0;
};
