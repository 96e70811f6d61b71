#pragma once

#include "FadeConstants.h"

#include <juce_data_structures/juce_data_structures.h>

/** Builds the tree of one fade ("Fade") with every property at its default.
    The clip keeps the tree and drops the object. Message thread. */
class Fade
{
public:
    explicit Fade (ids::fade::fadeTypes type);

    juce::ValueTree state;
    juce::CachedValue<ids::fade::fadeTypes> fadeType;
    juce::CachedValue<ids::fade::curves> curveShape;
    juce::CachedValue<float> fadeDuration, curveAmount, curveDbMin, curveDbTransition;
    juce::CachedValue<float> sCurveLeft, sCurveRight, sCurveX, sCurveY;

    JUCE_DECLARE_NON_COPYABLE (Fade)
};
