#pragma once

#include "AccessoryPopup.h"

#include <functional>
#include <memory>

/** Shows one component above the first top-level window without a new
    window: a translucent overlay covers the window, the component sits on
    it, and Escape or a click on the overlay fades it away (when dismissable).
    The overlay consumes every key press, and takes the keys when shown;
    shown while its window does not have the focus (a window the window
    manager has not mapped yet, the user in another program), it takes them
    once the window gets it. */
class PseudoModalPresenter : public juce::Component,
                             public juce::Button::Listener,
                             public juce::ChangeListener,
                             private juce::Timer
{
public:
    PseudoModalPresenter();
    ~PseudoModalPresenter() override;

    void showTopLevel (juce::Component* component, juce::Rectangle<int> bounds, bool animate);
    void showTopLevel (juce::Component* component, int width, int height, bool animate = true);
    void showAccessoryPopup (juce::Component& content, juce::Component& target, AccessoryPopup::Options options, bool unused = false);

    /** Starts the fade-out (the same steps as a dismissal); the removal
        follows when the fade ends. */
    void hide();
    /** Finishes a pending removal at once. */
    void finishHiding();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void buttonClicked (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    std::function<void()> onHide = [] {};

    juce::ComponentAnimator animator;
    int fadeInTime = 100;
    int fadeOutTime = 200;
    bool dismissable = true;
    bool drawsOverlay = true;
    bool hiding = false;

    juce::Component* getShownComponent() const noexcept { return shownComponent; }
    AccessoryPopup* getOwnedPopup() const noexcept { return ownedPopup.get(); }

    /** The first top-level window, the one every presenter covers. */
    static juce::Component* findTopLevelWindow();

private:
    bool hasTheKeys();
    void takeTheKeys();
    void timerCallback() override;

    juce::Component* shownComponent = nullptr;
    std::unique_ptr<AccessoryPopup> ownedPopup;
    int ticksWithTheKeys = 0;
    static constexpr int ticksToWatchTheKeys = 10;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PseudoModalPresenter)
};
