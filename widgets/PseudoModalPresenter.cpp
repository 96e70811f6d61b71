/*
 * Imitates a modal window inside the application's top-level window: the presenter covers that
 * window as a child component, holds the keyboard focus and shows one component on top of itself.
 * showTopLevel puts it up; hide starts a fade, and the animator's change message then leads to
 * changeListenerCallback, which does the actual removal. A null source passed to that callback
 * means "finish now". showAccessoryPopup picks the best of several placements beside a target,
 * wraps the content in a popup the presenter owns and shows it by the same route.
 */
#include "PseudoModalPresenter.h"

#include <cmath>

namespace
{
juce::Component* outermostAncestor (juce::Component* c)
{
    while (c != nullptr && c->getParentComponent() != nullptr)
        c = c->getParentComponent();
    return c;
}

// Dropping the fraction makes near-equal distances tie: offsets (3, 1) and (3, 2) both give 3, and
// on a tie the earlier candidate stays.
int truncatedDistance (juce::Point<int> a, juce::Point<int> b)
{
    return (int) a.getDistanceFrom (b);
}

// Needs a non-null topLevel, as the outermost ancestor is dereferenced.
juce::Rectangle<int> inOutermost (juce::Component* topLevel, juce::Rectangle<int> r)
{
    auto* outer = outermostAncestor (topLevel);
    return outer->getLocalArea (topLevel, r);
}
} // namespace

PseudoModalPresenter::PseudoModalPresenter()
{
    setWantsKeyboardFocus (true);
    animator.addChangeListener (this);
}

PseudoModalPresenter::~PseudoModalPresenter()
{
    animator.removeChangeListener (this);
    animator.cancelAllAnimations (false);
    if (ownedPopup != nullptr && ownedPopup->isOnDesktop())
        ownedPopup->removeFromDesktop();
    // Detached but not deleted, since a shown component that is not the owned popup belongs to the
    // caller.
    if (shownComponent != nullptr && shownComponent->getParentComponent() == this)
        removeChildComponent (shownComponent);
}

juce::Component* PseudoModalPresenter::findTopLevelWindow()
{
    return juce::TopLevelWindow::getNumTopLevelWindows() > 0 ? juce::TopLevelWindow::getTopLevelWindow (0) : nullptr;
}

void PseudoModalPresenter::showTopLevel (juce::Component* component, juce::Rectangle<int> bounds, bool animate)
{
    // A hide still fading is completed first; otherwise its end would take away the component
    // shown now.
    if (hiding)
        changeListenerCallback (nullptr);

    auto* window = findTopLevelWindow();
    if (window == nullptr)
        return;

    setBounds (0, 0, window->getWidth(), window->getHeight());
    // Added without being made visible, so that the alpha can be set to 0 before the first paint.
    window->addChildComponent (this);
    toFront (false);

    shownComponent = component;
    if (component != nullptr)
    {
        addAndMakeVisible (component);
        component->setBounds (bounds);
    }

    if (animate)
    {
        // A presenter already fully visible is not faded in again, which would make it flicker
        // when its component is exchanged.
        if (! (isVisible() && getAlpha() >= 1.0f))
        {
            setAlpha (0.0f);
            setVisible (true);
            animator.animateComponent (this, getBounds(), 1.0f, fadeInTime, false, 1.0, 1.0);
        }
    }
    else
    {
        if (component != nullptr)
            component->setVisible (true);
        setVisible (true);
        setAlpha (1.0f);
    }

    ticksWithTheKeys = 0;
    takeTheKeys();
}

bool PseudoModalPresenter::hasTheKeys()
{
    auto* peer = getPeer();
    // Focus on a child counts as well. The peer is asked too because JUCE's focused component says
    // nothing about whether the window itself is active.
    return hasKeyboardFocus (true) && peer != nullptr && peer->isFocused();
}

// The keys only come with a focused window: until the window has the focus,
// they are asked for again a few times a second. Held, they are watched a
// little longer: the window's own focus-in, handled after the window got the
// focus, hands them to whatever had them before.
void PseudoModalPresenter::takeTheKeys()
{
    if (! hasTheKeys())
        grabKeyboardFocus();
    // Counts checks in a row that found the focus held; one miss sets it back to 0, and the timer
    // stops only once the count passes the limit.
    ticksWithTheKeys = hasTheKeys() ? ticksWithTheKeys + 1 : 0;
    if (ticksWithTheKeys > ticksToWatchTheKeys)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (50);
}

void PseudoModalPresenter::timerCallback()
{
    if (hiding || ! isShowing())
    {
        stopTimer();
        return;
    }
    // While another window is active nothing is grabbed, because grabKeyboardFocus would also ask
    // this window to come into focus. The timer keeps running and tries again later.
    if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
        takeTheKeys();
}

// Centres the component; the unnamed flag is ignored and the showing is animated. In a window of
// 800 by 600, a size of 400 by 300 lands at (200, 150). A component larger than the window gets a
// negative position and sticks out on both sides.
void PseudoModalPresenter::showTopLevel (juce::Component* component, int width, int height, bool)
{
    auto* window = findTopLevelWindow();
    if (window == nullptr)
        return;
    const int x = (int) std::floor ((double) (window->getWidth() - width) * 0.5);
    const int y = (int) std::floor ((double) (window->getHeight() - height) * 0.5);
    showTopLevel (component, { x, y, width, height }, true);
}

void PseudoModalPresenter::hide()
{
    stopTimer();
    hiding = true;
    // fadeOut animates a snapshot of the presenter, so the presenter itself can turn invisible at
    // once. isShowing has to be asked before that, as there is nothing to snapshot afterwards.
    if (fadeOutTime > 0 && isShowing())
        animator.fadeOut (this, fadeOutTime);
    setVisible (false);
}

// Completes a pending hide without waiting for the fade, and does nothing when none is pending.
void PseudoModalPresenter::finishHiding()
{
    if (hiding)
        changeListenerCallback (nullptr);
}

void PseudoModalPresenter::paint (juce::Graphics& g)
{
    if (drawsOverlay)
        g.fillAll (findColour (0x2000124));
}

void PseudoModalPresenter::mouseDown (const juce::MouseEvent& e)
{
    // Only a press on the backdrop itself dismisses, not one that began in a child.
    if (e.eventComponent == this && dismissable)
        hide();
}

bool PseudoModalPresenter::keyPressed (const juce::KeyPress& key)
{
    if (dismissable && key == juce::KeyPress::escapeKey)
        hide();
    // Every key that gets here counts as used, so none travels on to the window's own key
    // handling.
    return true;
}

void PseudoModalPresenter::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != nullptr && source != &animator)
        return;
    // The fade-in sends change messages through the same animator; they must not remove anything.
    if (! hiding)
        return;
    // The fade of a proxy ends here; a fade of something else is not ours.
    if (source != nullptr && animator.isAnimating())
        return;

    // Cleared before the removals, so a call that comes back in during them returns early.
    hiding = false;
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    if (shownComponent != nullptr)
    {
        shownComponent->setVisible (false);
        removeChildComponent (shownComponent);
    }
    if (ownedPopup != nullptr)
    {
        if (ownedPopup->isOnDesktop())
            ownedPopup->removeFromDesktop();
        // The pointer is dropped before the popup is deleted, or it would be left dangling.
        if (shownComponent == ownedPopup.get())
            shownComponent = nullptr;
        ownedPopup.reset();
    }
}

void PseudoModalPresenter::showAccessoryPopup (juce::Component& content, juce::Component& target, AccessoryPopup::Options options, bool)
{
    // Done before the new popup exists, because the end of an old hide deletes whatever ownedPopup
    // holds.
    finishHiding();

    if (ownedPopup != nullptr && ownedPopup->isOnDesktop())
        ownedPopup->removeFromDesktop();
    // The assignment below deletes the old popup, so shownComponent must not go on pointing to it.
    if (shownComponent == ownedPopup.get())
        shownComponent = nullptr;
    ownedPopup = std::make_unique<AccessoryPopup> (&content, &target, options);

    auto* topLevel = findTopLevelWindow();
    // A width or height of 0 in the options means the content's own size.
    const int W = options.width != 0 ? options.width : content.getWidth();
    const int H = options.height != 0 ? options.height : content.getHeight();

    AccessoryPopup::Placement best;
    const auto& candidates = options.attachments;
    if (candidates.size() == 1)
    {
        best = ownedPopup->getProspectivePlacement (topLevel, W, H, candidates.front());
    }
    else
    {
        // The order of the attachments is the order of preference: a later candidate replaces best
        // only by beating it in one of the tests below, and a tie changes nothing. Losing one test
        // does not rule a candidate out; it goes on to the next. An empty list leaves best empty,
        // and nothing is shown.
        for (const auto attachment : candidates)
        {
            const auto candidate = ownedPopup->getProspectivePlacement (topLevel, W, H, attachment);
            const auto cb = candidate.getBounds();
            const auto bb = best.getBounds();

            if (best.isEmpty())
            {
                best = candidate;
                continue;
            }
            if (topLevel != nullptr)
            {
                const auto window = topLevel->getLocalBounds();
                if (! window.contains (bb) && window.contains (cb))
                {
                    best = candidate;
                    continue;
                }
                // If the window is itself nested in a larger component, lying inside that
                // outermost component is the next best thing.
                if (topLevel->getParentComponent() != nullptr)
                {
                    const auto outer = outermostAncestor (topLevel)->getLocalBounds();
                    if (! outer.contains (inOutermost (topLevel, bb)) && outer.contains (inOutermost (topLevel, cb)))
                    {
                        best = candidate;
                        continue;
                    }
                }

                const auto screenWindow = topLevel->getScreenBounds();
                const juce::Displays::Display* display = nullptr;
                // Starts at -1 so that even a display with no overlap is accepted. With >=, the
                // later display wins when the window lies equally on two.
                int overlap = -1;
                for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
                {
                    const int area = d.totalArea.getIntersection (screenWindow).getWidth() * d.totalArea.getIntersection (screenWindow).getHeight();
                    if (area >= overlap)
                    {
                        overlap = area;
                        display = &d;
                    }
                }
                if (display != nullptr)
                {
                    // The user area leaves out task bars and menu bars. Placements are relative to
                    // the window, so they are turned into screen coordinates before comparing.
                    const auto user = display->userArea;
                    const auto bs = topLevel->localAreaToGlobal (bb);
                    const auto cs = topLevel->localAreaToGlobal (cb);
                    if (! user.contains (bs) && user.contains (cs))
                    {
                        best = candidate;
                        continue;
                    }
                    const auto ci = user.getIntersection (cs);
                    const auto bi = user.getIntersection (bs);
                    // When full containment does not decide, the larger visible part wins: 200 by
                    // 100 visible (20000) beats 200 by 60 (12000).
                    if (ci.getWidth() * ci.getHeight() > bi.getWidth() * bi.getHeight())
                    {
                        best = candidate;
                        continue;
                    }
                }

                if (options.preferCentred)
                {
                    if (topLevel->getParentComponent() != nullptr)
                    {
                        const auto centre = outermostAncestor (topLevel)->getLocalBounds().getCentre();
                        if (truncatedDistance (inOutermost (topLevel, cb).getCentre(), centre) < truncatedDistance (inOutermost (topLevel, bb).getCentre(), centre))
                        {
                            best = candidate;
                            continue;
                        }
                    }
                    const auto centre = window.getCentre();
                    if (truncatedDistance (cb.getCentre(), centre) < truncatedDistance (bb.getCentre(), centre))
                    {
                        best = candidate;
                        continue;
                    }
                }
            }
        }
    }

    ownedPopup->placement = best;
    if (best.isEmpty())
        return;

    ownedPopup->addAndMakeVisible (content);
    content.setBounds (best.bodyBounds);
    // The presenter sits at (0, 0) of the window, so the placement's window coordinates also hold
    // inside it.
    showTopLevel (ownedPopup.get(), best.getBounds(), true);

    if (best.useDesktopWindow && ! ownedPopup->isOnDesktop())
    {
        // Read while the popup is still a child of the presenter. addToDesktop takes it out of its
        // parent, after which its bounds are screen coordinates.
        const auto screenBounds = ownedPopup->getScreenBounds();
        ownedPopup->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowHasDropShadow);
        ownedPopup->setBounds (screenBounds);
        ownedPopup->setAlwaysOnTop (true);
        ownedPopup->setVisible (true);
        // The popup now has a native window of its own, so the focus taken for the presenter does
        // not cover the content.
        content.grabKeyboardFocus();
    }
}
