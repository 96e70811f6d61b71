/*
 * Checks the property tree that a Clip builds from a sound record, and the tree of a single Fade.
 * A clip's values can be reached both through its state tree and through typed members such as
 * selectionStart, so the tests often write by one way and read by the other. The fades live in a
 * child of the state tree and are looked up by their type name. Copies must share none of this,
 * although a plain ValueTree copy refers to the same data.
 */
#include "Clip.h"
#include "DatabaseFieldNames.h"
#include "Fade.h"

#include <gtest/gtest.h>

namespace
{
// The channel count is stored as text, so a clip has to convert it to a number when it builds its
// channel flags.
MarlSound makeSound (const juce::String& path, double duration, int channels)
{
    MarlSound s;
    s.setProperty (metadata::filePath, path);
    s.setProperty (metadata::durationSeconds, duration);
    s.setProperty (metadata::channelNumber, juce::String (channels));
    return s;
}
} // namespace

TEST (Clip, IsBuiltWithTheDefaultsInTableOrderAndTwoFades)
{
    Clip clip (makeSound ("/sounds/Door Slam.wav", 12.5, 2));
    ASSERT_TRUE (clip.isValid());

    // A ValueTree keeps its properties in the order they were first set, so a default that is
    // added or moved in the clip needs the same change here.
    const juce::StringArray order { "clipReady", "clipName", "clipId", "view_start", "view_end", "selection_valid",
                                    "selection_start", "selection_end", "base_gain", "base_transposition", "fade_in",
                                    "fade_out", "reverse", "groupId", "stream_from_disk", "mute", "solo", "weight",
                                    "sumToMono", "channelEnableds" };
    ASSERT_EQ (clip.state.getNumProperties(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (clip.state.getPropertyName (i).toString(), order[i]);

    // The clip's name is the file name without folder and extension.
    EXPECT_EQ (clip.state["clipName"].toString(), "Door Slam");
    EXPECT_DOUBLE_EQ ((double) clip.state["selection_end"], 12.5);
    EXPECT_DOUBLE_EQ (clip.viewEnd.get(), 12.5);
    EXPECT_DOUBLE_EQ (clip.selectionValid.get(), 1.0);
    EXPECT_EQ (clip.getChannelEnableds(), (juce::Array<bool> { true, true }));
    EXPECT_FLOAT_EQ (clip.weight.get(), 1.0f);

    // The state's one child is the Fades tree, and the two fades are its children.
    ASSERT_EQ (clip.state.getNumChildren(), 1);
    EXPECT_EQ (clip.fadesTree.getNumChildren(), 2);
    auto in = clip.getFadeInTree();
    auto out = clip.getFadeOutTree();
    EXPECT_EQ (in["fadeType"].toString(), "Fade In");
    EXPECT_EQ (out["fadeType"].toString(), "Fade Out");
    EXPECT_EQ (in.getNumProperties(), 10);
    EXPECT_DOUBLE_EQ ((double) in["fadeDecibelsMin"], -70.0);
    EXPECT_DOUBLE_EQ ((double) out["fadeSCurveY"], 0.5);
    EXPECT_EQ ((int) in["curveShape"], 0);
}

TEST (Clip, CopiesAreDeepAndGetTheirOwnFades)
{
    Clip source (makeSound ("/a/b.wav", 3.0, 1));
    Clip copy (source);
    EXPECT_EQ (copy.state.getNumChildren(), 1);
    EXPECT_EQ (copy.fadesTree.getNumChildren(), 2);
    copy.state.setProperty ("selection_start", 1.5, nullptr);
    copy.getFadeInTree().setProperty ("fadeDuration", 0.25, nullptr);
    // The typed member must be bound to the copy's own tree; one still bound to the source's tree
    // would read 0.0 here.
    EXPECT_DOUBLE_EQ (copy.selectionStart.get(), 1.5);
    EXPECT_DOUBLE_EQ (source.selectionStart.get(), 0.0);
    EXPECT_DOUBLE_EQ ((double) source.getFadeInTree()["fadeDuration"], 0.0);
    EXPECT_EQ (copy.state["clipId"], source.state["clipId"]) << "a copy is the same clip";

    // An equal record still gives a new clip with new ids; only copying keeps them.
    Clip other (makeSound ("/a/b.wav", 3.0, 1));
    EXPECT_NE (other.state["clipId"], source.state["clipId"]);
    EXPECT_NE (other.state["groupId"], source.state["groupId"]);

    other = source;
    EXPECT_TRUE (other.isValid());
    other.state.setProperty ("reverse", true, nullptr);
    // Assignment has to rebind the typed members as well as the tree, or reverse would still read
    // the tree held before.
    EXPECT_TRUE (other.reverse.get());
    EXPECT_FALSE (source.reverse.get());
}

TEST (Clip, EdgeCasesOfChannelsFadesAndFiles)
{
    Clip none (makeSound ("/x.wav", 1.0, 0));
    EXPECT_TRUE (none.getChannelEnableds().isEmpty());
    // A value of the wrong type is read as an empty list of flags.
    none.state.setProperty ("channelEnableds", "not an array", nullptr);
    EXPECT_TRUE (none.getChannelEnableds().isEmpty());

    none.getFadeInTree().setProperty ("fadeType", "fade in", nullptr);
    EXPECT_FALSE (none.getFadeInTree().isValid()) << "letter case counts";
    EXPECT_EQ (ids::fade::typeFromName ("fade in"), ids::fade::noFadeType);

    none.state.removeChild (none.state.getChildWithName ("Fades"), nullptr);
    // The lookup itself puts back a missing Fades child but no fades, so it returns an invalid
    // tree while the state again has one child.
    EXPECT_FALSE (none.getFadeOutTree().isValid());
    EXPECT_EQ (none.state.getNumChildren(), 1) << "an empty Fades child was appended";

    MarlSound multi = makeSound ("/ignored.wav", 2.0, 2);
    multi.setProperty (metadata::multimonoFiles, juce::Array<juce::var> { "/m/b.L.wav", "/m/b.R.wav" });
    Clip mm (multi);
    // The list of mono files takes the place of the record's filePath when it is present.
    EXPECT_EQ (mm.getFilePaths(), (juce::StringArray { "/m/b.L.wav", "/m/b.R.wav" }));
    EXPECT_EQ (mm.getChannelEnableds().size(), 2);
    EXPECT_EQ (none.getFilePaths(), juce::StringArray ("/x.wav"));

    // The extra parentheses keep C++ from reading this line as a function declaration.
    Clip empty ((MarlSound()));
    EXPECT_FALSE (empty.isValid()) << "a record without fields";
    EXPECT_EQ (empty.state["clipName"].toString(), "");
    EXPECT_DOUBLE_EQ ((double) empty.state["view_end"], 0.0);
}

TEST (Fade, BuildsItsTreeWithTheNamedType)
{
    Fade x (ids::fade::fadeX);
    EXPECT_EQ (x.state["fadeType"].toString(), "X Fade");
    // The tree holds the type as its display name, while the typed member converts it back to the
    // enum value.
    EXPECT_EQ (x.fadeType.get(), ids::fade::fadeX);
    EXPECT_EQ (x.curveShape.get(), ids::fade::curve);
    EXPECT_FLOAT_EQ (x.curveDbTransition.get(), 10.0f);
    EXPECT_EQ (ids::fade::curveChoices[4], "Cosine");
}
