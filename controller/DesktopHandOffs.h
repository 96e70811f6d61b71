#pragma once

#include "MessageDialog.h"

#include <functional>

/** What the controller hands to the desktop: a folder or a file shown in
    the file manager (the import's log of skipped files, the log and
    database folders, an exported file) and the offline user guide opened
    in the PDF viewer, all through DesktopLauncher. When the desktop could
    not take one (no file manager or viewer at all), the failure is logged
    and a dialog of its own shows the path to open by hand, with a button
    that copies it. Message thread only; the launcher's answer comes back
    through the message loop and is dropped once this is gone. */
class DesktopHandOffs
{
public:
    DesktopHandOffs();
    ~DesktopHandOffs();

    /** Shows a folder, or a file selected in its folder. */
    void reveal (const juce::File& fileOrFolder);
    /** Opens a PDF document; else shows it in its folder. */
    void openDocument (const juce::File& pdf);

    /** The dialog that names the path when nothing could show it. */
    MessageDialog pathDialog;

    /** The launcher's calls; tests answer them. Each returns false when it
        started nothing (the outcome is then never told). */
    std::function<bool (const juce::File&, std::function<void (bool)>)> launchReveal;
    std::function<bool (const juce::File&, std::function<void (bool)>)> launchDocument;

    static constexpr int dialogWidth = 460;
    static constexpr int dialogHeight = 220;

private:
    enum class Kind
    {
        folder,
        file,
        document
    };
    void handOff (const juce::File& target, Kind kind);
    void showPath (const juce::File& target, Kind kind);

    JUCE_DECLARE_WEAK_REFERENCEABLE (DesktopHandOffs)
    JUCE_DECLARE_NON_COPYABLE (DesktopHandOffs)
};
