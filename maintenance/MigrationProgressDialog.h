#pragma once

#include <MigrationProgressView.h>

#include <ColouredLabel.h>
#include <MessageDialog.h>

/** The catalogue migration's progress in the program's own message dialog
    (400 × 183, no close button, the settings' text in its colour over the
    bar). The controller hands it to the database object as
    makeMigrationProgressView. */
class MigrationProgressDialog : public MigrationProgressView
{
public:
    void show (const Settings& settings) override;
    void setProgress (const juce::String& message, float proportion) override;
    void hide (bool animated) override;
    juce::Component& getComponent() override { return dialog; }

private:
    MessageDialog dialog;
    std::unique_ptr<ColouredLabel> contentLabel;
};
