/*
 * Builds a fade's tree in two passes: the cached values are bound to it first, then each property
 * is written out. No undo manager is involved, so building a fade leaves no undo step.
 */
#include "Fade.h"

Fade::Fade (ids::fade::fadeTypes type)
    : state (ids::fade::type)
{
    using namespace ids::fade;
    // The ids:: qualification is needed where a member has the same name as the property; duration
    // has no such twin.
    fadeType.referTo (state, ids::fade::fadeType, nullptr, noFadeType);
    curveShape.referTo (state, ids::fade::curveShape, nullptr, curve);
    fadeDuration.referTo (state, duration, nullptr, 0.0f);
    curveAmount.referTo (state, ids::fade::curveAmount, nullptr, 0.0f);
    curveDbMin.referTo (state, ids::fade::curveDbMin, nullptr, -70.0f);
    curveDbTransition.referTo (state, ids::fade::curveDbTransition, nullptr, 10.0f);
    sCurveLeft.referTo (state, ids::fade::sCurveLeft, nullptr, 0.0f);
    sCurveRight.referTo (state, ids::fade::sCurveRight, nullptr, 0.0f);
    sCurveX.referTo (state, ids::fade::sCurveX, nullptr, 0.5f);
    sCurveY.referTo (state, ids::fade::sCurveY, nullptr, 0.5f);

    // A CachedValue default is not stored in the tree, so these writes are what make the
    // properties exist for code that reads the tree directly.
    state.setProperty (ids::fade::fadeType, nameOf (type), nullptr);
    state.setProperty (ids::fade::curveShape, 0, nullptr);
    state.setProperty (duration, 0.0, nullptr);
    state.setProperty (ids::fade::curveAmount, 0.0, nullptr);
    state.setProperty (ids::fade::curveDbMin, -70.0, nullptr);
    state.setProperty (ids::fade::curveDbTransition, 10.0, nullptr);
    state.setProperty (ids::fade::sCurveLeft, 0.0, nullptr);
    state.setProperty (ids::fade::sCurveRight, 0.0, nullptr);
    state.setProperty (ids::fade::sCurveX, 0.5, nullptr);
    state.setProperty (ids::fade::sCurveY, 0.5, nullptr);
}
