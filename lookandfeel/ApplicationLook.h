#pragma once

#include "LookAndFeelCache.h"
#include "SkinController.h"

#include <memory>

/** The start-up of the look, as the application object runs it before it
    creates the main window: the cache of the ten looks, the main look made
    the default look-and-feel, the skin controller (which loads "Dark Mode"),
    the cache registered with it and coloured once, and the control font's
    typeface made the default sans-serif typeface.

    The application keeps both objects for the whole run and destroys the
    skin controller first, then the cache (after the main window is gone). */
struct ApplicationLook
{
    std::unique_ptr<LookAndFeelCache> cache;
    std::unique_ptr<SkinController> skin;

    /** Runs the start-up steps on the message thread. */
    static ApplicationLook create();

    /** Destroys the skin controller, then the cache. */
    void reset();
};
