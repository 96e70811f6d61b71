/*
 * Draws an icon around a centred handle and turns a press on that handle into an external drag of
 * the paths in files. The component listens to the handle's mouse events, so entering and leaving
 * it switch hover, which picks the image paint draws. A press calls startDrag, which keeps
 * dragInProgress true until the drag ends or fails to start.
 */
#include "ExportDragAndDropContent.h"

#include "ExternalFileDrag.h"
#include "ResourceUtilities.h"

ExportDragAndDropContent::ExportDragAndDropContent()
{
    const auto icons = ResourceUtilities::getImagesFolder().getChildFile ("icons");
    normalImage = juce::ImageCache::getFromFile (icons.getChildFile ("Send_Clip_Drag_Icon.png"));
    hoverImage = juce::ImageCache::getFromFile (icons.getChildFile ("Send_Clip_Drag_Hover_Icon.png"));
    handle.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    handle.addMouseListener (this, false);
    handle.setInterceptsMouseClicks (true, false);
    addAndMakeVisible (handle);

    // The flag is raised before the drag starts, so a completion callback that runs inside the
    // start call is not overwritten afterwards. The callback can outlive this component and
    // therefore reaches it through a SafePointer.
    startDrag = [this] (const juce::StringArray& paths, juce::Component* source) {
        dragInProgress = true;
        juce::Component::SafePointer<ExportDragAndDropContent> self (this);
        const bool started = filedrag::startExternalFileDrag (paths, true, source, [self] {
            if (self != nullptr)
                self->dragInProgress = false;
        });
        if (! started)
            dragInProgress = false;
        return started;
    };
}

ExportDragAndDropContent::~ExportDragAndDropContent()
{
    handle.removeMouseListener (this);
}

void ExportDragAndDropContent::mouseEnter (const juce::MouseEvent& e)
{
    if (e.eventComponent == &handle)
    {
        hover = true;
        repaint();
    }
}

void ExportDragAndDropContent::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == &handle)
    {
        hover = false;
        repaint();
    }
}

void ExportDragAndDropContent::mouseDown (const juce::MouseEvent&)
{
    if (! files.isEmpty() && startDrag != nullptr)
        startDrag (files, this);
}

void ExportDragAndDropContent::paint (juce::Graphics& g)
{
    const auto& image = hover ? hoverImage : normalImage;
    if (! image.isValid())
        return;
    // The picture is larger than the 72 x 97 handle: it reaches 16 pixels past its left edge, 6
    // above, 12 to the right (100 - 16 - 72) and 17 below (120 - 6 - 97).
    g.drawImage (image, juce::Rectangle<float> ((float) handle.getX() - 16.0f, (float) handle.getY() - 6.0f, 100.0f, 120.0f));
}

void ExportDragAndDropContent::resized()
{
    handle.setBounds ((getWidth() - 72) / 2, (getHeight() - 97) / 2, 72, 97);
}
