#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** Something that runs over time and can be started and stopped. */
class Animation
{
public:
    virtual ~Animation() = default;
    virtual void startAnimation() = 0;
    virtual void stopAnimation() = 0;
    virtual bool isAnimationRunning() const = 0;

    /** Called when a non-looping animation reaches its end. */
    std::function<void()> onFinished = [] {};
    /** When true the animation starts over instead of finishing. */
    bool looping = false;
};

namespace EasingCurve
{
enum Type
{
    linear = 0,
    easeInQuad = 1,
    easeOutQuad = 2,
    easeInOutQuad = 3
};

/** The value of a curve at progress t for start s and distance d. A type
    outside the enumeration gives the end value. */
double apply (Type type, double s, double d, double t);
} // namespace EasingCurve

/** Tweens a number, or an array of numbers, from a start to an end value
    over a fixed duration, handing each value to onPropertyUpdated every
    20 ms on the message thread. Never shown; it is a Component only for
    its timer's sake. */
class PropertyAnimation : public juce::Component,
                          public juce::Timer,
                          public Animation
{
public:
    PropertyAnimation (juce::var startValue, juce::var endValue, int durationMs,
                       EasingCurve::Type type = EasingCurve::linear);
    ~PropertyAnimation() override;

    void setPropertyCallback (std::function<void (juce::var)> callback);

    void startAnimation() override;
    void stopAnimation() override;
    bool isAnimationRunning() const override;
    void timerCallback() override;

    /** Computes the value at a progress in 0..1 and passes it on. */
    void performEasing (double progress);

    std::function<void (juce::var)> onPropertyUpdated = [] (juce::var) {};

private:
    juce::var startValue;
    juce::var endValue;
    int duration;
    EasingCurve::Type easingType;
    juce::uint32 startTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertyAnimation)
};

/** Plays its member animations one after another, once or in a loop. */
class SequentialAnimation : public Animation
{
public:
    SequentialAnimation() = default;
    ~SequentialAnimation() override;

    void addAnimation (std::shared_ptr<Animation> animation);

    void startAnimation() override;
    void stopAnimation() override;
    bool isAnimationRunning() const override;

    std::vector<std::shared_ptr<Animation>> animations;

private:
    void startCurrentAnimation();
    void advance();

    int currentIndex = 0;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequentialAnimation)
};
