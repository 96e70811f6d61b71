// Build-time tool: renders an SVG at its own size into a PNG.
// Usage: RenderSvgToPng input.svg output.png [scale]

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: RenderSvgToPng input.svg output.png [scale]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File input (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    // A scale that is not a number reads as 0 and ends at the size check below, reported as an
    // empty drawing.
    const float scale = argc > 3 ? juce::String (argv[3]).getFloatValue() : 1.0f;

    auto drawable = juce::Drawable::createFromImageFile (input);
    if (drawable == nullptr)
    {
        std::cerr << "cannot read " << input.getFullPathName() << "\n";
        return 1;
    }

    // A composite gives the size its drawing declares rather than the bounds of its painted
    // shapes; a 16 by 16 content area at scale 2 makes a 32 by 32 image.
    auto area = drawable->getDrawableBounds();
    if (auto* composite = dynamic_cast<juce::DrawableComposite*> (drawable.get()))
        area = composite->getContentArea();
    const int width = juce::roundToInt (area.getWidth() * scale);
    const int height = juce::roundToInt (area.getHeight() * scale);
    if (width <= 0 || height <= 0)
    {
        std::cerr << "empty drawing in " << input.getFullPathName() << "\n";
        return 1;
    }

    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        // The block destroys the graphics context before the encoder reads the image, so that all
        // drawing has reached the pixels.
        juce::Graphics g (image);
        drawable->drawWithin (g, { 0.0f, 0.0f, (float) width, (float) height }, juce::RectanglePlacement::stretchToFit, 1.0f);
    }

    output.getParentDirectory().createDirectory();
    // A FileOutputStream appends to an existing file, so the old one has to go before the stream
    // opens.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << output.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
