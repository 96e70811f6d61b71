#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include "QueuedXEventDispatcher.h"

class MainComponent;
class LookAndFeelCache;
class SkinController;

/** The application's one top-level window. It holds the MainComponent,
    chooses the rendering engine (the peer's own or an OpenGL context), tells
    its action listeners when it is minimised, resized, brought to the front
    or (de)activated, hands the keyboard focus to the application controller,
    and turns the close button into a quit request. Its own name, and so its
    title bar, is empty; the window manager gets the application's name. */
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow (const juce::String& name, LookAndFeelCache* lookAndFeelCache, SkinController* skinController);
    ~MainWindow() override;

    void minimisationStateChanged (bool isNowMinimised) override;
    void parentHierarchyChanged() override;
    void focusGained (FocusChangeType cause) override;
    void resized() override;
    void broughtToFront() override;
    void activeWindowStatusChanged() override;
    void closeButtonPressed() override;

    /** Switches to the engine at `index` of renderingEngineNames; the last
        entry is the OpenGL context. */
    void updateRenderingEngine (int index);

    /** The entry of renderingEngineNames equal to `name`, or -1. */
    int findRenderingEngine (const juce::String& name) const { return renderingEngineNames.indexOf (name); }

    juce::ActionBroadcaster actionBroadcaster;
    MainComponent* mainComponent = nullptr;

    const juce::StringArray& getRenderingEngineNames() const noexcept { return renderingEngineNames; }
    int getCurrentRenderingEngine() const noexcept { return currentRenderingEngine; }
    bool isUsingOpenGL() const { return openGLContext.isAttached(); }

    static constexpr const char* openGLRendererName = "OpenGL Renderer";

private:
    juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;
    // Expose, pointer and key events that a round trip left in Xlib's queue
    // are handled at once, not when the next event arrives.
    juce::SharedResourcePointer<QueuedXEventDispatcher> queuedXEvents;
    juce::OpenGLContext openGLContext;
    /** The name the window manager shows for the window. */
    juce::String applicationName;
    juce::ComponentPeer* lastPeer = nullptr;
    int currentRenderingEngine = -1;
    juce::StringArray renderingEngineNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
