/*
 * Passes each request through handOff() to one of two replaceable launch functions. A refusal at
 * once and a failure told later take the same way: a message posted to the message loop, then
 * showPath() with the log entry and the dialog.
 */
#include "DesktopHandOffs.h"

#include "DesktopLauncher.h"
#include "MarlLogger.h"

DesktopHandOffs::DesktopHandOffs()
    : launchReveal ([] (const juce::File& f, std::function<void (bool)> outcome) {
          return DesktopLauncher::revealInFileManager (f, std::move (outcome));
      }),
      launchDocument ([] (const juce::File& f, std::function<void (bool)> outcome) {
          return DesktopLauncher::openDocument (f, std::move (outcome));
      })
{
}

DesktopHandOffs::~DesktopHandOffs() = default;

void DesktopHandOffs::reveal (const juce::File& fileOrFolder)
{
    // A path that doesn't exist is no directory, so it counts as a file and the dialog would name
    // its parent folder.
    handOff (fileOrFolder, fileOrFolder.isDirectory() ? Kind::folder : Kind::file);
}

void DesktopHandOffs::openDocument (const juce::File& pdf)
{
    handOff (pdf, Kind::document);
}

void DesktopHandOffs::handOff (const juce::File& target, Kind kind)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::WeakReference<DesktopHandOffs> self (this);
    auto outcome = [self, target, kind] (bool shown) {
        if (shown)
            return;
        // Posted even when the failure is known at once, so the dialog doesn't open inside the
        // caller's own call. The weak reference is looked up only when the message runs, as this
        // object may be gone by then.
        juce::MessageManager::callAsync ([self, target, kind] {
            if (auto* handOffs = self.get())
                handOffs->showPath (target, kind);
        });
    };
    const auto& launch = kind == Kind::document ? launchDocument : launchReveal;
    // A launcher that returns false never calls the outcome, so it is called here; an empty
    // function counts as a refusal.
    if (launch == nullptr || ! launch (target, outcome))
        outcome (false);
}

void DesktopHandOffs::showPath (const juce::File& target, Kind kind)
{
    // A file is found through its folder; a document that is there is named
    // itself, to open in any viewer.
    const bool named = kind == Kind::document && target.existsAsFile();
    // For /a/guide.pdf as a document this gives the file itself when it exists, else /a; for
    // /a/b.wav as a file it gives /a.
    const auto path = (kind == Kind::folder || named ? target : target.getParentDirectory()).getFullPathName();
    MarlLogger::getInstance().logError ("DesktopHandOffs::showPath:",
                                        (kind == Kind::document ? "No PDF viewer or file manager opened " : "No file manager showed ")
                                            + target.getFullPathName());

    MessageDialog::Options options;
    if (kind == Kind::document)
    {
        options.title = "The document could not be opened";
        options.message = named ? "Open this file in a PDF viewer:\n\n" + path
                                : "\"" + target.getFileName() + "\" was not found. It belongs in this folder:\n\n" + path;
    }
    else
    {
        options.title = "Your file manager could not be opened";
        options.message = kind == Kind::folder ? "Open this folder in a file manager:\n\n" + path
                                               : "\"" + target.getFileName() + "\" is in this folder:\n\n" + path;
    }
    // The path is captured by value because the button is pressed after this method has returned.
    options = options.withConfirmButton ("Copy Path", [path] { juce::SystemClipboard::copyTextToClipboard (path); });
    pathDialog.setupDialog (options);
    pathDialog.showAnimated (dialogWidth, dialogHeight);
}
