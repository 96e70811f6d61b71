#pragma once

#include <ColouredButton.h>
#include <MultilineLabel.h>
#include <PanelPlacemat.h>
#include <TransparentFileDragAndDropTarget.h>

#include <functional>
#include <memory>

/** The drop page of the import panel: a large drop area with a caption and
    a Browse button. Dropped or chosen files and folders go to
    addFilesCallback; drag movements are passed on to the window's drag
    handler first, so one drag over the window reaches one listener. */
class ImportTargetComponent : public juce::Component,
                              public juce::Button::Listener,
                              public TransparentFileDragAndDropTarget
{
public:
    ImportTargetComponent();
    ~ImportTargetComponent() override;

    void resized() override;
    void buttonClicked (juce::Button*) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    /** The drag listener of the nearest ancestor that is a file-drop target
        itself (the main window's controller); a listener that does nothing
        when there is none. */
    TransparentFileDragAndDropListener* getFileDragListener() override;
    void transparentFileDragEnter (const juce::StringArray&, int, int) override;
    void transparentFileDragExit (const juce::StringArray&) override;

    std::function<void (const juce::StringArray&)> addFilesCallback = [] (const juce::StringArray&) {};
    /** Opens the file chooser and hands the chosen paths on (nothing when
        cancelled); a seam for tests, which answer without a dialog. */
    std::function<void (std::function<void (const juce::StringArray&)>)> chooseFiles;

    /** Where the file chooser opens: the folder of the last import chosen
        with it ("LastImportFolder") while that exists, else the home
        folder. */
    static juce::File startFolder();
    static constexpr const char* lastFolderKey = "LastImportFolder";

    DragTarget dragTarget;
    MultilineLabel captionLabel;
    ColouredButton browseButton { "Browse..." };

private:
    void showHighlight (bool highlighted);

    std::unique_ptr<juce::FileChooser> chooser;
    TransparentFileDragAndDropListener noListener;
};
