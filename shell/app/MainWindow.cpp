#include "MainWindow.h"

#include "MainComponent.h"
#include "MarlApplication.h"
#include "MarlLogger.h"

MainWindow::MainWindow (const juce::String& name, LookAndFeelCache* lookAndFeelCache, SkinController* skinController)
    : DocumentWindow ({}, juce::Colour (0, 0, 255).withAlpha (0.0f), DocumentWindow::allButtons, true),
      applicationName (name)
{
    mainComponent = new MainComponent (this, lookAndFeelCache, skinController);

    MarlLogger::getInstance().logVerbose ("MainWindow::MainWindow:", {});

    setOpaque (true);
    setContentOwned (mainComponent, true);
    setResizable (true, true);
    setVisible (false);
    if (auto* app = MarlApplication::getApp())
        addKeyListener (app->commandManager.getKeyMappings());

    tooltipWindow->setOpaque (false);
    tooltipWindow->setMillisecondsBeforeTipAppears (250);
}

MainWindow::~MainWindow()
{
    renderingEngineNames.clear();
    openGLContext.detach();
    // The content goes while this window's own members are still there: the
    // controller's docks stop listening to actionBroadcaster as they go. Left
    // to the base class, it went after them, and the docks used the freed
    // broadcaster.
    clearContentComponent();
    mainComponent = nullptr;
}

void MainWindow::minimisationStateChanged (bool)
{
    actionBroadcaster.sendActionMessage ("minimisationChanged");
}

void MainWindow::parentHierarchyChanged()
{
    MarlLogger::getInstance().logVerbose ("MainWindow::parentHierarchyChanged:", {});

    auto* peer = getPeer();
    if (peer == nullptr)
        return;
    // The window's own name stays empty; the window manager's title bar,
    // task list and switcher name the window after the application. Set on
    // every peer: a new peer takes the empty name and may reuse the address
    // of the one it replaced.
    peer->setTitle (applicationName);
    if (peer == lastPeer)
        return;

    lastPeer = peer;
    const auto remembered = renderingEngineNames[currentRenderingEngine];
    renderingEngineNames = peer->getAvailableRenderingEngines();
    renderingEngineNames.add (openGLRendererName);

    currentRenderingEngine = remembered.isNotEmpty() ? renderingEngineNames.indexOf (remembered) : -1;
    if (currentRenderingEngine < 0)
        currentRenderingEngine = peer->getCurrentRenderingEngine();

    updateRenderingEngine (currentRenderingEngine);
}

void MainWindow::updateRenderingEngine (int index)
{
    auto& log = MarlLogger::getInstance();
    log.logVerbose ("MainWindow::updateRenderingEngine:", juce::String (index));

    if (index == renderingEngineNames.size() - 1)
    {
        log.logDebug ("MainWindow::updateRenderingEngine:", "Starting OpenGL Renderer context...");
        openGLContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        if (! openGLContext.isAttached())
            openGLContext.attachTo (*this);
        repaint();
    }
    else
    {
        log.logDebug ("MainWindow::updateRenderingEngine:",
                      "Using Default Rendering engine: " + renderingEngineNames[index]);
        openGLContext.detach();
        if (auto* peer = getPeer())
            peer->setCurrentRenderingEngine (index);
    }

    currentRenderingEngine = index;
}

void MainWindow::focusGained (FocusChangeType)
{
    if (auto* content = getContentComponent(); content != nullptr && content->isVisible() && mainComponent != nullptr)
        if (auto* controller = mainComponent->getController())
            controller->getComponent().grabKeyboardFocus();
}

void MainWindow::resized()
{
    DocumentWindow::resized();
    actionBroadcaster.sendActionMessage ("mainWindowBroughtToFront");
}

void MainWindow::broughtToFront()
{
    actionBroadcaster.sendActionMessage ("mainWindowBroughtToFront");
}

void MainWindow::activeWindowStatusChanged()
{
    actionBroadcaster.sendActionMessage ("mainWindowBroughtToFront");
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
