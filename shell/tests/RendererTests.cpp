// The main window's rendering engines on a private X display: the peer's own
// engine and the OpenGL context, which needs GLX (Mesa's software driver under
// Xvfb).

#include "GuiTestFixture.h"
#include "MainWindow.h"

#include <atomic>

namespace
{
/** True when the display offers a GLX context of at least OpenGL 3.2 core. */
bool displayHasOpenGL32 (juce::String& why)
{
    juce::ChildProcess glxinfo;
    if (! glxinfo.start (juce::StringArray { "glxinfo", "-B" }))
    {
        why = "glxinfo is not installed";
        return false;
    }
    const auto output = glxinfo.readAllProcessOutput();
    glxinfo.waitForProcessToFinish (10000);
    const auto coreLine = output.fromFirstOccurrenceOf ("Max core profile version:", false, false)
                              .upToFirstOccurrenceOf ("\n", false, false)
                              .trim();
    if (glxinfo.getExitCode() != 0 || coreLine.isEmpty())
    {
        why = "the display offers no GLX core profile: " + output.substring (0, 200);
        return false;
    }
    const auto major = coreLine.upToFirstOccurrenceOf (".", false, false).getIntValue();
    const auto minor = coreLine.fromFirstOccurrenceOf (".", false, false).getIntValue();
    if (major < 3 || (major == 3 && minor < 2))
    {
        why = "the display's core profile is only " + coreLine;
        return false;
    }
    return true;
}

/** Records whether it was painted away from the message thread, which only
    the OpenGL context's render thread does. */
class PaintRecorder : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkgrey);
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            paintedByRenderThread = true;
        else
            paintedOnMessageThread = true;
    }

    std::atomic<bool> paintedByRenderThread { false }, paintedOnMessageThread { false };
};

class RendererTest : public GuiTest
{
protected:
    RendererTest()
    {
        window = std::make_unique<MainWindow> ("Harkwell", nullptr, nullptr);
        window->setContentOwned (recorder = new PaintRecorder(), false);
        window->setBounds (50, 50, 640, 400);
        window->setVisible (true);
        pump (100);
    }

    ~RendererTest() override
    {
        window.reset();
        pump (50);
    }

    template <typename Condition>
    bool waitFor (Condition condition, int ms = 10000)
    {
        for (int waited = 0; waited < ms && ! condition(); waited += 20)
            pump (20);
        return condition();
    }

    std::unique_ptr<MainWindow> window;
    PaintRecorder* recorder = nullptr;
};
} // namespace

TEST_F (RendererTest, ThePeersEngineThenOpenGLLast)
{
    // This platform's peer offers one engine of its own; the context comes last.
    EXPECT_EQ (window->getRenderingEngineNames(), juce::StringArray ({ "Software Renderer", "OpenGL Renderer" }));
    EXPECT_EQ (window->getCurrentRenderingEngine(), 0);
    EXPECT_EQ (window->findRenderingEngine ("OpenGL Renderer"), 1);
    EXPECT_EQ (window->findRenderingEngine ("CoreGraphics Renderer"), -1);
    EXPECT_EQ (window->findRenderingEngine ("opengl renderer"), -1); // exact, case-sensitive
    EXPECT_FALSE (window->isUsingOpenGL());
}

TEST_F (RendererTest, TheOpenGLRendererPaintsTheWindowAndCanBeLeftAgain)
{
    juce::String why;
    if (! displayHasOpenGL32 (why))
        GTEST_SKIP() << "No OpenGL on this display, so the OpenGL renderer cannot be tried: " << why;

    window->updateRenderingEngine (1);
    EXPECT_EQ (window->getCurrentRenderingEngine(), 1);
    EXPECT_TRUE (window->isUsingOpenGL());
    EXPECT_TRUE (waitFor ([this] { return recorder->paintedByRenderThread.load(); }))
        << "the OpenGL context never painted the window's components";

    // Choosing it again changes nothing; back to the peer's engine detaches the context.
    window->updateRenderingEngine (1);
    EXPECT_TRUE (window->isUsingOpenGL());
    window->updateRenderingEngine (0);
    EXPECT_EQ (window->getCurrentRenderingEngine(), 0);
    EXPECT_FALSE (window->isUsingOpenGL());

    recorder->paintedOnMessageThread = false;
    recorder->repaint();
    EXPECT_TRUE (waitFor ([this] { return recorder->paintedOnMessageThread.load(); }))
        << "the peer's own engine did not paint again after the context was detached";
}
