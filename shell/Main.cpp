/*
 * Supplies the program's entry point, which creates and runs a MarlApplication.
 */
#include "MarlApplication.h"

START_JUCE_APPLICATION (MarlApplication)
