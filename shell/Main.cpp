#include "MarlLogger.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class MainWindow final : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::String& name)
        : DocumentWindow (name, juce::Colours::black, DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        setResizable (true, true);
        centreWithSize (1200, 800);
        setVisible (true);
    }

    void closeButtonPressed() override
    {
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
    }
};

class HarkwellApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Harkwell"; }
    const juce::String getApplicationVersion() override { return JUCE_STRINGIFY (HARKWELL_VERSION); }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String&) override
    {
        // The first use of the logger writes the start banner of this run.
        MarlLogger::getInstance().logWarning ("MarlApplication::initialise:", "Harkwell started");
        mainWindow = std::make_unique<MainWindow> (getApplicationName());
    }

    void shutdown() override { mainWindow.reset(); }

private:
    std::unique_ptr<MainWindow> mainWindow;
};
} // namespace

START_JUCE_APPLICATION (HarkwellApplication)
