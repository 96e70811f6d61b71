/*
 * Declares two components built alike: each owns a looping animation that writes a transform,
 * which paint reads. SyncIcon runs it according to its status, SyncingSpinner according to its
 * visibility.
 */
#pragma once

#include "PropertyAnimation.h"
#include "SyncConstants.h"

#include <map>
#include <memory>

/** One icon per sync state; while syncing, a ring spins over it. */
class SyncIcon : public juce::Component
{
public:
    SyncIcon();
    ~SyncIcon() override;

    void setStatus (SyncConstants::SyncStatus newStatus);
    SyncConstants::SyncStatus getStatus() const noexcept { return status; }

    /* Turns the animation on without touching status, and paint shows the ring only while status
       is syncing. The next setStatus with another state stops it again. */
    void startAnimation() { rotation->startAnimation(); }
    void stopAnimation() { rotation->stopAnimation(); }
    bool isAnimationRunning() const { return rotation->isAnimationRunning(); }

    void paint (juce::Graphics& g) override;

    std::map<SyncConstants::SyncStatus, std::unique_ptr<juce::Drawable>> icons;
    std::unique_ptr<juce::Drawable> spinnerDrawable;
    /* Identity until the first animation callback that is not skipped. */
    juce::AffineTransform spinnerTransform;

private:
    SyncConstants::SyncStatus status = SyncConstants::upToDate;
    /* Set in the constructor and kept until the destructor, so the methods use it without a null
       check. */
    std::unique_ptr<PropertyAnimation> rotation;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncIcon)
};

/** A ring that spins while it is visible. */
class SyncingSpinner : public juce::Component
{
public:
    SyncingSpinner();
    ~SyncingSpinner() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;

    bool isAnimationRunning() const { return rotation->isAnimationRunning(); }

    std::unique_ptr<juce::Drawable> drawable;
    juce::AffineTransform transform;

private:
    std::unique_ptr<PropertyAnimation> rotation;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncingSpinner)
};
