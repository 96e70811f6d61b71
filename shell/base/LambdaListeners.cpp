/*
 * Adapts std::function callbacks to listener interfaces of the GUI library. Each adapter adds
 * itself to its source in the constructor and removes itself in the destructor, so holding the
 * returned pointer is what keeps the callback connected. Overloads whose callbacks take no
 * argument wrap them and go through those that pass one. An empty callback stays empty on that
 * path and is skipped when the event comes. The hover adapter adds a timer that notices when the
 * pointer has rested and when it has left.
 */
#include "LambdaListeners.h"

namespace LambdaListeners
{
namespace
{
    class LambdaChangeListener : public juce::ChangeListener
    {
    public:
        LambdaChangeListener (std::function<void (juce::ChangeBroadcaster&)> cb, juce::ChangeBroadcaster& source)
            : callback (std::move (cb)), broadcaster (&source)
        {
            broadcaster->addChangeListener (this);
        }

        ~LambdaChangeListener() override { broadcaster->removeChangeListener (this); }

        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            if (callback)
                callback (*broadcaster);
        }

    private:
        std::function<void (juce::ChangeBroadcaster&)> callback;
        juce::ChangeBroadcaster* broadcaster;
    };

    class LambdaButtonListener : public juce::Button::Listener
    {
    public:
        LambdaButtonListener (std::function<void (juce::Button&)> click,
                              std::function<void (juce::Button&)> state,
                              juce::Button& b)
            : onClick (std::move (click)), onStateChange (std::move (state)), button (&b)
        {
            button->addListener (this);
        }

        ~LambdaButtonListener() override { button->removeListener (this); }

        void buttonClicked (juce::Button*) override
        {
            if (onClick)
                onClick (*button);
        }

        void buttonStateChanged (juce::Button*) override
        {
            if (onStateChange)
                onStateChange (*button);
        }

    private:
        std::function<void (juce::Button&)> onClick, onStateChange;
        juce::Button* button;
    };

    class LambdaMouseUpListener : public juce::MouseListener
    {
    public:
        LambdaMouseUpListener (std::function<void (const juce::MouseEvent&)> cb, juce::Component& c)
            : callback (std::move (cb)), component (&c)
        {
            component->addMouseListener (this, true);
        }

        ~LambdaMouseUpListener() override { component->removeMouseListener (this); }

        void mouseUp (const juce::MouseEvent& e) override
        {
            if (callback)
                callback (e);
        }

    private:
        std::function<void (const juce::MouseEvent&)> callback;
        juce::Component* component;
    };

    // Moves through three states: idle (deadline 0), waiting (deadline set, ticking every delay
    // ms) and fired (ticking every 100 ms). Entering starts the wait, a tick past the deadline
    // fires, and cancel() leads back to idle. Destroying it while fired doesn't call onHoverEnd.
    class LingeringHoverListener : public juce::MouseListener, private juce::Timer
    {
    public:
        LingeringHoverListener (juce::Component& c,
                                int delayMs,
                                std::function<void()> hover,
                                std::function<void()> hoverEnd,
                                std::function<bool()> keep)
            : delay (delayMs),
              onHover (std::move (hover)),
              onHoverEnd (std::move (hoverEnd)),
              keepHovering (std::move (keep)),
              component (&c)
        {
            component->addMouseListener (this, true);
        }

        ~LingeringHoverListener() override
        {
            component->removeMouseListener (this);
            stopTimer();
        }

        void mouseEnter (const juce::MouseEvent&) override
        {
            // Enters also arrive for nested children, so only the first one of a visit sets the
            // deadline. With a delay of 500, an enter at 10000 sets 10500, and one on a child at
            // 10200 leaves it there.
            if (! fired && deadline == 0)
            {
                deadline = (juce::int64) juce::Time::getMillisecondCounter() + delay;
                startTimer (delay);
            }
        }

        // An exit also comes when the pointer moves onto a child, so it can't end the visit; the
        // tick's bounds check does.
        void mouseExit (const juce::MouseEvent&) override {}
        void mouseDown (const juce::MouseEvent&) override { cancel(); }
        void mouseDrag (const juce::MouseEvent&) override { cancel(); }
        void mouseUp (const juce::MouseEvent&) override { cancel(); }
        void mouseDoubleClick (const juce::MouseEvent&) override { cancel(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { cancel(); }

    private:
        void cancel()
        {
            // A veto leaves timer, deadline and fired as they are, so a tick outside the bounds
            // asks again until keepHovering returns false.
            if (keepHovering && keepHovering())
                return;

            stopTimer();
            deadline = 0;
            // A visit that never fired ends without a call. The callback must not destroy this
            // listener, as fired is written afterwards.
            if (fired && onHoverEnd)
                onHoverEnd();
            fired = false;
        }

        void timerCallback() override
        {
            // Compared in screen coordinates, with the right and bottom edges outside: at x 50 and
            // width 100, pointer 149 is inside and 150 is not.
            const auto bounds = component->localAreaToGlobal (component->getLocalBounds());
            const auto pointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
            const bool inside = pointer.x >= bounds.getX() && pointer.y >= bounds.getY()
                                && pointer.x < bounds.getRight() && pointer.y < bounds.getBottom();

            if (! inside)
            {
                cancel();
                return;
            }

            // Once fired, ticks only watch for the pointer leaving. Before that the deadline must
            // be strictly past: with 10500, a tick at 10500 waits for the next one and a tick at
            // 10501 goes on. isMouseOver also holds back the hover while something else covers the
            // component at the pointer.
            if (fired || deadline <= 0 || deadline >= (juce::int64) juce::Time::getMillisecondCounter()
                || ! component->isMouseOver (true))
                return;

            stopTimer();
            if (onHover)
                onHover();
            fired = true;
            // Restarted with the poll interval, so leaving is noticed within about 100 ms whatever
            // the delay was.
            startTimer (pollIntervalMs);
        }

        bool fired = false;
        // Millisecond counter value the wait must pass; 0 means no visit is running, and it stays
        // set after firing.
        juce::int64 deadline = 0;
        int delay;
        static constexpr int pollIntervalMs = 100;
        std::function<void()> onHover, onHoverEnd;
        std::function<bool()> keepHovering;
        juce::Component* component;
    };

    std::function<void (juce::Button&)> ignoringButton (std::function<void()> f)
    {
        // Wrapping an empty function would give a non-empty one that passes the adapter's check
        // and throws when called.
        if (! f)
            return {};
        return [f = std::move (f)] (juce::Button&) { f(); };
    }
} // namespace

std::unique_ptr<juce::ChangeListener> createChangeListener (juce::ChangeBroadcaster& source,
                                                            std::function<void (juce::ChangeBroadcaster&)> callback)
{
    return std::make_unique<LambdaChangeListener> (std::move (callback), source);
}

std::unique_ptr<juce::ChangeListener> createChangeListener (juce::ChangeBroadcaster& source,
                                                            std::function<void()> callback)
{
    std::function<void (juce::ChangeBroadcaster&)> wrapped;
    if (callback)
        wrapped = [callback = std::move (callback)] (juce::ChangeBroadcaster&) { callback(); };
    // The wrapped type matches the other overload exactly, so this call doesn't come back here.
    return createChangeListener (source, std::move (wrapped));
}

std::unique_ptr<juce::Button::Listener> createButtonListener (juce::Button& button,
                                                              std::function<void (juce::Button&)> onClick,
                                                              std::function<void (juce::Button&)> onStateChange)
{
    return std::make_unique<LambdaButtonListener> (std::move (onClick), std::move (onStateChange), button);
}

std::unique_ptr<juce::Button::Listener> createButtonListener (juce::Button& button,
                                                              std::function<void()> onClick,
                                                              std::function<void()> onStateChange)
{
    return createButtonListener (button, ignoringButton (std::move (onClick)), ignoringButton (std::move (onStateChange)));
}

std::unique_ptr<juce::MouseListener> createMouseUpListener (juce::Component& component,
                                                            std::function<void (const juce::MouseEvent&)> callback)
{
    return std::make_unique<LambdaMouseUpListener> (std::move (callback), component);
}

std::unique_ptr<juce::MouseListener> createLingeringHoverListener (juce::Component& component,
                                                                   int delayMs,
                                                                   std::function<void()> onHover,
                                                                   std::function<void()> onHoverEnd,
                                                                   std::function<bool()> keepHovering)
{
    return std::make_unique<LingeringHoverListener> (component, delayMs, std::move (onHover), std::move (onHoverEnd),
                                                     std::move (keepHovering));
}
} // namespace LambdaListeners
