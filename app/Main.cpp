#include "MarlApplication.h"
#include "MarlComponent.h"

// The shell makes the main window's controller through a factory, installed
// before the application object starts.
static const bool controllerInstalled = [] {
    MarlComponent::installAsApplicationController();
    return true;
}();

START_JUCE_APPLICATION (MarlApplication)
