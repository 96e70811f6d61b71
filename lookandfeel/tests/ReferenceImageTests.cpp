// Whole-control reference images: a few controls drawn by the main look in
// the shipped "Dark Mode" theme are compared with PNGs under
// tests/fixtures/lookandfeel/ by ImageMagick's compare with a small fuzz.
// A failing comparison keeps the rendered and the difference image in the
// folder named by HARKWELL_LOOK_DIFF_DIR (default: lookandfeel-diffs in the
// working folder). scripts/look-reference-images.sh regenerates the PNGs
// (HARKWELL_REGENERATE_REFERENCE_IMAGES=1).
#include "ApplicationLook.h"
#include "ColourIds.h"
#include "LookTestSupport.h"

#include <cstdlib>

using namespace harkwell::test;

namespace
{
juce::File referenceFolder()
{
    return sourceDirectory().getChildFile ("tests/fixtures/lookandfeel");
}

juce::File diffFolder()
{
    // A variable that is set but empty counts as unset, because an empty path would name no folder
    // to keep the images in.
    if (const char* dir = std::getenv ("HARKWELL_LOOK_DIFF_DIR"); dir != nullptr && *dir != 0)
        return juce::File (dir);
    return juce::File::getCurrentWorkingDirectory().getChildFile ("lookandfeel-diffs");
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream opens an existing file with its position at the end, so without the delete
    // a second run would append a PNG behind the old bytes and the old picture would still be the
    // one read.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Compares with the stored reference; returns an empty text or the failure. */
juce::String compareWithReference (const juce::Image& image, const juce::String& name)
{
    const auto reference = referenceFolder().getChildFile (name + ".png");
    // Only the presence of the variable counts: even "0" or an empty value overwrites the
    // reference and lets the test pass without comparing anything.
    if (std::getenv ("HARKWELL_REGENERATE_REFERENCE_IMAGES") != nullptr)
    {
        reference.getParentDirectory().createDirectory();
        return writePng (image, reference) ? juce::String() : "cannot write " + reference.getFullPathName();
    }
    if (! reference.existsAsFile())
        return "missing reference " + reference.getFullPathName();

    TemporaryFolder work;
    const auto actual = work.getChildFile (name + ".png");
    const auto diff = work.getChildFile (name + "-diff.png");
    if (! writePng (image, actual))
        return "cannot write the rendered image";

    // The AE metric prints the number of pixels that differ by more than the fuzz. ImageMagick
    // writes it to stderr, which ChildProcess captures together with stdout by default.
    juce::ChildProcess compare;
    if (! juce::File ("/usr/bin/compare").existsAsFile()
        || ! compare.start (juce::StringArray { "/usr/bin/compare", "-metric", "AE", "-fuzz", "3%",
                                                reference.getFullPathName(), actual.getFullPathName(),
                                                diff.getFullPathName() }))
        return "ImageMagick compare is not available";
    // Reading until the output ends comes before asking for the exit code, so the process has
    // finished writing by then and cannot stall on a full pipe.
    const auto output = compare.readAllProcessOutput().trim();
    // compare exits with 0 for images that match within the fuzz, 1 for a difference and 2 for an
    // error, so an error is reported as a failure too, with its message in place of the pixel
    // count.
    if (compare.getExitCode() == 0)
        return {};

    // The work folder lives only until this function returns, so both pictures are copied out of
    // it first.
    const auto keep = diffFolder();
    keep.createDirectory();
    actual.copyFileTo (keep.getChildFile (name + ".png"));
    diff.copyFileTo (keep.getChildFile (name + "-diff.png"));
    return name + ": " + output + " pixels differ; kept in " + keep.getFullPathName();
}

struct ReferenceImages : LookTest
{
    void SetUp() override
    {
        // The order matters: the base fixture is set up first, and the theme has to lie in the
        // bundle before create() builds the looks that read it.
        LookTest::SetUp();
        const auto theme = sourceDirectory().getChildFile ("resources/Themes/Dark Mode.json");
        theme.copyFileTo (bundle.themesFolder().getChildFile ("Dark Mode.json"));
        look = ApplicationLook::create();
    }
    void TearDown() override
    {
        // The looks are released while the base fixture is still set up, the reverse of the order
        // in SetUp.
        look.reset();
        LookTest::TearDown();
    }

    // Declared before look, so the bundle is in place when the looks are created and outlives
    // them.
    ScopedBundle bundle;
    ApplicationLook look;
};

/** A component holding the children side by side on the main background. */
struct Row : juce::Component
{
    // No look is set on the row, so findColour asks JUCE's default look, which
    // ApplicationLook::create() sets to the main one.
    void paint (juce::Graphics& g) override { g.fillAll (findColour (ColourIds::backgroundC)); }
};
} // namespace

TEST_F (ReferenceImages, ButtonsAndToggles)
{
    Row row;
    row.setSize (420, 40);
    juce::TextButton off ("Cancel"), on ("Import"), square ("Left");
    on.setToggleState (true, juce::dontSendNotification);
    square.getProperties().set ("overrideRightRadius", 0);
    square.getProperties().set ("buttonType", "StandardButton");
    juce::ToggleButton toggle ("Loop");
    toggle.setToggleState (true, juce::dontSendNotification);
    // Controls start every 100 pixels and are 90 wide: x = 8, 108, 208 and 308, so the last ends
    // at 398 inside the 420 pixel row.
    int x = 8;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &off, &on, &square, &toggle })
    {
        row.addAndMakeVisible (c);
        c->setBounds (x, 8, c == &toggle ? 90 : 90, c == &toggle ? 16 : 24);
        x += 100;
    }
    EXPECT_EQ (compareWithReference (snapshot (row), "buttons"), "");
}

TEST_F (ReferenceImages, ComboBoxSliderAndProgressBar)
{
    Row row;
    row.setSize (460, 40);
    juce::ComboBox box;
    box.addItem ("48 kHz", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (-1.0, 1.0);
    // The value lies at (0.4 + 1) / 2 = 0.7 of the range, away from both the centre and the ends,
    // so a fill from the centre looks different from one that starts at the left.
    slider.setValue (0.4, juce::dontSendNotification);
    slider.getProperties().set ("drawFromCenter", true);
    // The progress bar keeps a reference to this variable, so it is declared first and outlives
    // the bar.
    double progress = 0.6;
    juce::ProgressBar bar (progress);
    row.addAndMakeVisible (box);
    row.addAndMakeVisible (slider);
    row.addAndMakeVisible (bar);
    box.setBounds (8, 6, 150, 28);
    slider.setBounds (170, 0, 150, 40);
    bar.setBounds (332, 16, 120, 8);
    EXPECT_EQ (compareWithReference (snapshot (row), "controls"), "");
}

TEST_F (ReferenceImages, Tooltip)
{
    auto& main = *look.cache->findLookAndFeel (LookAndFeelCache::main);
    const juce::String tip ("Loop|Plays the selection again and again until playback is stopped.");
    // Only the size of the bounds is used. The tip is drawn at the origin of an image exactly that
    // large, so the mouse position and the parent area do not show in the picture.
    const auto bounds = main.getTooltipBounds (tip, { 10, 10 }, { 0, 0, 800, 600 });
    auto image = canvas (bounds.getWidth(), bounds.getHeight(), juce::Colours::black);
    juce::Graphics g (image);
    main.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
    EXPECT_EQ (compareWithReference (image, "tooltip"), "");
}
