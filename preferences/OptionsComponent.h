#pragma once

#include <functional>

/** The preferences window. Until its pages exist, show() runs whatever the
    application installed as the way to open it (nothing by default). */
class OptionsComponent
{
public:
    /** Shows the preferences window centred on the main window and refreshes
        its current tab. */
    static void show()
    {
        if (auto& handler = showHandler())
            handler();
    }

    static std::function<void()>& showHandler()
    {
        static std::function<void()> handler;
        return handler;
    }
};
