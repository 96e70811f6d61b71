#pragma once

#include "AudioConstants.h"

/** The fade kinds and curve names. (The shared constants name the fade
    trees' properties; these enumerations complete them for the clip model.) */
namespace ids::fade
{
/** 0 fade-in, 1 fade-out, 2 cross-fade; 3 reads as "no type". */
enum fadeTypes
{
    fadeIn = 0,
    fadeOut = 1,
    fadeX = 2,
    noFadeType = 3
};

/** Index into curveChoices. */
enum curves
{
    curve = 0,
    decibel = 1,
    sCurve = 2,
    equalPower = 3,
    cosine = 4
};

inline const char* const curveArray[] = { "Curve", "Decibel", "S Curve", "Equal Power", "Cosine" };
inline const juce::StringArray curveChoices { curveArray, 5 };

/** The stored name of a fade kind ("Fade In", "Fade Out", "X Fade"). */
inline juce::String nameOf (fadeTypes kind)
{
    switch (kind)
    {
        case fadeIn: return fadeInType;
        case fadeOut: return fadeOutType;
        case fadeX: return fadeXType;
        case noFadeType:
        default: return {};
    }
}

/** Reads a stored "fadeType" text back, comparing exactly; anything else is noFadeType. */
inline fadeTypes typeFromName (const juce::String& text)
{
    if (text == fadeInType)
        return fadeIn;
    if (text == fadeOutType)
        return fadeOut;
    if (text == fadeXType)
        return fadeX;
    return noFadeType;
}
} // namespace ids::fade

namespace juce
{
/** Lets CachedValue<ids::fade::fadeTypes> read and write the stored text. */
template <>
struct VariantConverter<ids::fade::fadeTypes>
{
    static ids::fade::fadeTypes fromVar (const var& v) { return ids::fade::typeFromName (v.toString()); }
    static var toVar (const ids::fade::fadeTypes& t) { return ids::fade::nameOf (t); }
};

/** Curve indices are stored as integers. */
template <>
struct VariantConverter<ids::fade::curves>
{
    static ids::fade::curves fromVar (const var& v) { return (ids::fade::curves) (int) v; }
    static var toVar (const ids::fade::curves& c) { return (int) c; }
};
} // namespace juce
