/*
 * Drives values over time from a timer. PropertyAnimation turns elapsed milliseconds into a
 * progress of at most 1, eases it and hands the value to its callback; at the end it either starts
 * over or calls onFinished. SequentialAnimation chains its members through that same onFinished:
 * each member's end calls advance, which starts the next.
 */
#include "PropertyAnimation.h"

#include <cmath>

double EasingCurve::apply (Type type, double s, double d, double t)
{
    switch (type)
    {
        case linear:
            return s + d * t;
        case easeInQuad:
            return s + d * t * t;
        case easeOutQuad:
            // Fast first, then slowing: from 0 over a distance of 10, t = 0.5 already gives 7.5.
            return s - d * t * (t - 2.0);
        case easeInOutQuad:
        {
            // Two half curves meet in the middle: from 0 over 10, t = 0.25 gives 1.25 and t = 0.75
            // gives 8.75.
            const double u = 2.0 * t;
            if (u < 1.0)
                return s + (d / 2.0) * u * u;
            const double v = u - 1.0;
            return s - (d / 2.0) * (v * (v - 2.0) - 1.0);
        }
    }
    return s + d;
}

PropertyAnimation::PropertyAnimation (juce::var start, juce::var end, int durationMs, EasingCurve::Type type)
    : startValue (start), endValue (end), duration (durationMs), easingType (type)
{
}

PropertyAnimation::~PropertyAnimation()
{
    stopTimer();
}

void PropertyAnimation::setPropertyCallback (std::function<void (juce::var)> callback)
{
    // An empty callback becomes one that does nothing, because performEasing calls it without a
    // test.
    onPropertyUpdated = callback ? std::move (callback) : [] (juce::var) {};
}

void PropertyAnimation::startAnimation()
{
    startTime = juce::Time::getMillisecondCounter();
    startTimer (20);
}

void PropertyAnimation::stopAnimation()
{
    stopTimer();
}

bool PropertyAnimation::isAnimationRunning() const
{
    return isTimerRunning();
}

void PropertyAnimation::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction stays right when the 32-bit counter wraps: a start 5 ms before the wrap
    // and a now 5 ms after it give 10.
    const auto elapsed = (juce::int32) (now - startTime);
    // A duration of zero or less finishes at the first tick.
    double progress = duration > 0 ? (double) elapsed / (double) duration : 1.0;
    // A late tick is cut back, so the last value is the end value: 210 ms of 200 counts as 1.
    if (progress > 1.0)
        progress = 1.0;

    performEasing (progress);

    if (progress >= 1.0)
    {
        if (! looping)
        {
            // Stopped before the callback, so onFinished may start the animation again.
            stopAnimation();
            if (onFinished)
                onFinished();
        }
        else
        {
            startTime = now;
        }
    }
}

void PropertyAnimation::performEasing (double progress)
{
    if (auto* startArray = startValue.getArray())
    {
        // Null when the end value is not an array; every element then keeps its start value.
        const auto* endArray = endValue.getArray();
        juce::Array<juce::var> values;
        for (int i = 0; i < startArray->size(); ++i)
        {
            const double s = (double) startArray->getReference (i);
            // A missing end element counts as equal to its start element.
            const double e = (endArray != nullptr && i < endArray->size()) ? (double) endArray->getReference (i) : s;
            values.add (EasingCurve::apply (easingType, s, e - s, progress));
        }
        onPropertyUpdated (juce::var (values));
        return;
    }

    const double s = (double) startValue;
    const double e = (double) endValue;
    onPropertyUpdated (juce::var (EasingCurve::apply (easingType, s, e - s, progress)));
}

SequentialAnimation::~SequentialAnimation()
{
    // Members are shared and may outlive the sequence, while their onFinished holds this; the
    // running one must not fire later.
    stopAnimation();
}

void SequentialAnimation::addAnimation (std::shared_ptr<Animation> animation)
{
    animations.push_back (std::move (animation));
}

void SequentialAnimation::startAnimation()
{
    currentIndex = 0;
    running = true;
    startCurrentAnimation();
}

void SequentialAnimation::stopAnimation()
{
    if (juce::isPositiveAndBelow (currentIndex, (int) animations.size()) && animations[(size_t) currentIndex] != nullptr)
        animations[(size_t) currentIndex]->stopAnimation();
    running = false;
}

bool SequentialAnimation::isAnimationRunning() const
{
    return running;
}

void SequentialAnimation::startCurrentAnimation()
{
    if (animations.empty())
        return;
    auto& member = animations[(size_t) currentIndex];
    // Replaces any onFinished the member had. A looping member does not call it, so the sequence
    // would stay on that member.
    member->onFinished = [this] { advance(); };
    member->startAnimation();
}

void SequentialAnimation::advance()
{
    ++currentIndex;
    if (currentIndex >= (int) animations.size())
    {
        // Back to the first member, both for the next loop and for a finished sequence.
        currentIndex = 0;
        if (! looping)
        {
            stopAnimation();
            if (onFinished)
                onFinished();
            return;
        }
    }
    startCurrentAnimation();
}
