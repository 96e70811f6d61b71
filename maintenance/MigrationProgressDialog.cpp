/*
 * Wraps a message dialog that is configured on the first show and merely shown again on later
 * ones; progress and hiding are passed straight to it.
 */
#include "MigrationProgressDialog.h"

void MigrationProgressDialog::show (const Settings& settings)
{
    if (contentLabel == nullptr)
    {
        contentLabel = std::make_unique<ColouredLabel> (settings.contentText, settings.contentColourId);
        MessageDialog::Options options;
        options.title = settings.title;
        options.progressBarMessage = settings.progressMessage;
        // The options get a plain pointer; contentLabel keeps the ownership beyond this call.
        options.customContent = contentLabel.get();
        options.showCloseButton = false;
        dialog.setupDialog (options);
    }
    dialog.showAnimated (400, 183);
}

void MigrationProgressDialog::setProgress (const juce::String& message, float proportion)
{
    dialog.updateLoadingBar (message, proportion);
}

void MigrationProgressDialog::hide (bool animated)
{
    if (animated)
        dialog.hideAnimated();
    else
        dialog.hideUnanimated();
}
