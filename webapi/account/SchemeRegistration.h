#pragma once

#include <juce_core/juce_core.h>

/** What the sign-in start does before it waits for the browser's callback:
    makes sure the bundle's information file declares the URL scheme, and
    that the desktop sends "harkwell://" links to this program (its desktop
    entry, written only when the desktop names no handler). */
namespace SchemeRegistration
{
/** Adds the "CFBundleURLTypes" declaration of the scheme to the property
    list when its top dictionary has none; a file that does not parse, has
    no dictionary or already declares any URL types is left alone. True when
    the file was written. */
bool declareSchemeInBundle (const juce::File& infoPlist);

/** The bundle's information file and the desktop entry for the running
    executable; installed as the sign-in's scheme registration by the
    application. */
void registerRunningApplication();
} // namespace SchemeRegistration
