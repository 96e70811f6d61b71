/*
 * A clip keeps its settings in one ValueTree, with the fades as a child tree, beside the sound it
 * plays. Members bound by bindViews read and write that tree directly, so they must be bound again
 * whenever state is replaced. A copy gets its own tree, and edits to it do not reach the source.
 */
#include "Clip.h"

#include "DatabaseFieldNames.h"
#include "Fade.h"

const juce::Identifier Clip::idType = ids::clip::type;
const juce::Identifier Clip::idName = ids::clip::name;
const juce::Identifier Clip::idProperty = ids::clip::idProperty;
const juce::Identifier Clip::idViewStart = ids::clip::viewStart;
const juce::Identifier Clip::idViewEnd = ids::clip::viewEnd;
const juce::Identifier Clip::idReverse = ids::clip::reverse;
const juce::Identifier Clip::idStreamFromDisk = ids::clip::streamFromDisk;
const juce::Identifier Clip::idMute = ids::clip::mute;
const juce::Identifier Clip::idSolo = ids::clip::solo;
const juce::Identifier Clip::idWeight = ids::clip::weight;
const juce::Identifier Clip::idSumToMono = ids::clip::sumToMono;
const juce::Identifier Clip::idChannelEnableds = ids::clip::channelEnableds;

Clip::Clip (const MarlSound& s)
    : state (ids::clip::type),
      fadesTree (ids::fade::fadesType),
      sound (s)
{
    using namespace ids::clip;
    // Stays false until the tree is complete; isValid requires it to be true.
    state.setProperty (ready, false, nullptr);

    const auto path = sound.getProperty (metadata::filePath).toString();
    const auto durationVar = sound.getProperty (metadata::durationSeconds);
    // A sound without a duration gives 0, so view and selection both start as the empty range 0 to
    // 0.
    const double duration = durationVar.isVoid() ? 0.0 : (double) durationVar;

    state.setProperty (name, path.isEmpty() ? juce::String() : juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension(), nullptr);
    // A new clip gets fresh identifiers here and for its group below, whereas copyFrom carries
    // over those of the source.
    state.setProperty (idProperty, juce::Uuid().toString(), nullptr);
    state.setProperty (ids::clip::viewStart, 0.0, nullptr);
    state.setProperty (ids::clip::viewEnd, duration, nullptr);
    state.setProperty (ids::clip::selectionValid, 1.0, nullptr);
    state.setProperty (ids::clip::selectionStart, 0.0, nullptr);
    state.setProperty (ids::clip::selectionEnd, duration, nullptr);
    state.setProperty (baseGain, 0.0, nullptr);
    state.setProperty (baseTransposition, 0.0, nullptr);
    state.setProperty (fadeIn, 0.001, nullptr);
    state.setProperty (fadeOut, 0.001, nullptr);
    state.setProperty (ids::clip::reverse, false, nullptr);
    state.setProperty (groupProperty, juce::Uuid().toString(), nullptr);
    state.setProperty (streamFromDisk, false, nullptr);
    state.setProperty (ids::clip::mute, false, nullptr);
    state.setProperty (ids::clip::solo, false, nullptr);
    state.setProperty (ids::clip::weight, 1.0, nullptr);
    state.setProperty (ids::clip::sumToMono, false, nullptr);

    juce::Array<bool> enables;
    // One flag per channel of the sound, all on.
    for (int i = 0; i < sound.getNumChannels(); ++i)
        enables.add (true);
    setChannelEnableds (enables);

    Fade in (ids::fade::fadeIn);
    Fade out (ids::fade::fadeOut);
    // A ValueTree is a counted reference to its node, so the fades live on in the clip after the
    // two local objects are gone.
    fadesTree.appendChild (in.state, nullptr);
    fadesTree.appendChild (out.state, nullptr);
    state.appendChild (fadesTree, nullptr);

    bindViews();
    state.setProperty (ready, true, nullptr);
}

Clip::Clip (const Clip& other)
    : sound (other.sound)
{
    copyFrom (other);
}

Clip& Clip::operator= (const Clip& other)
{
    if (this != &other)
    {
        sound = other.sound;
        copyFrom (other);
    }
    return *this;
}

Clip::~Clip() = default;

void Clip::copyFrom (const Clip& other)
{
    // A deep copy, so the two clips share no nodes. An invalid source gives an invalid tree, which
    // the steps below tolerate.
    state = other.state.isValid() ? other.state.createCopy() : juce::ValueTree();
    // Must follow the new state, or it would still point into the old tree.
    fadesTree = fadesChild();
    // Where the source has no flag list, this leaves an empty one.
    setChannelEnableds (other.getChannelEnableds());
    bindViews();
    if (state.isValid())
        state.setProperty (ids::clip::ready, true, nullptr);
}

void Clip::bindViews()
{
    // The null undo manager means that changes made through these members are not recorded for
    // undo.
    selectionValid.referTo (state, ids::clip::selectionValid, nullptr);
    selectionStart.referTo (state, ids::clip::selectionStart, nullptr);
    selectionEnd.referTo (state, ids::clip::selectionEnd, nullptr);
    viewStart.referTo (state, ids::clip::viewStart, nullptr);
    viewEnd.referTo (state, ids::clip::viewEnd, nullptr);
    reverse.referTo (state, ids::clip::reverse, nullptr);
    mute.referTo (state, ids::clip::mute, nullptr);
    solo.referTo (state, ids::clip::solo, nullptr);
    weight.referTo (state, ids::clip::weight, nullptr);
    sumToMono.referTo (state, ids::clip::sumToMono, nullptr);
}

bool Clip::isValid() const
{
    // The sound must also have a metadata tree with at least one property.
    return state.isValid() && (bool) state.getProperty (ids::clip::ready) && fadesTree.isValid() && sound.hasTree()
           && sound.getMetadataTree().getNumProperties() > 0;
}

// Adds the child when it is missing, so even a lookup through this can change the tree. An invalid
// state gives an invalid child and is left alone.
juce::ValueTree Clip::fadesChild()
{
    if (! state.isValid())
        return {};
    auto child = state.getChildWithName (ids::fade::fadesType);
    if (! child.isValid())
    {
        child = juce::ValueTree (ids::fade::fadesType);
        state.appendChild (child, nullptr);
    }
    return child;
}

juce::ValueTree Clip::fadeTreeOfType (const juce::String& typeName)
{
    const auto fades = fadesChild();
    // Fades are told apart by their type property, not by position, and the first match wins. The
    // returned tree shares the clip's node, so editing it edits the clip; with no match it is
    // invalid.
    for (const auto& child : fades)
        if (child.getProperty (ids::fade::fadeType).toString() == typeName)
            return child;
    return {};
}

juce::ValueTree Clip::getFadeInTree() { return fadeTreeOfType (ids::fade::fadeInType); }
juce::ValueTree Clip::getFadeOutTree() { return fadeTreeOfType (ids::fade::fadeOutType); }

juce::StringArray Clip::getFilePaths() const
{
    auto files = sound.getMultimonoFiles();
    // A sound that is not a multimono set gives a list with its single path, which is an empty
    // string if the property is missing; the list itself is never empty.
    if (files.isEmpty())
        files.add (sound.getProperty (metadata::filePath).toString());
    return files;
}

void Clip::setChannelEnableds (juce::Array<bool> enableds)
{
    if (! state.isValid())
        return;
    // Stored as an array of vars, the form getChannelEnableds reads back.
    juce::Array<juce::var> values;
    for (auto b : enableds)
        values.add (b);
    state.setProperty (ids::clip::channelEnableds, values, nullptr);
}

juce::Array<bool> Clip::getChannelEnableds() const
{
    juce::Array<bool> result;
    const auto value = state.getProperty (ids::clip::channelEnableds);
    // A missing property, or one that is not an array, gives an empty list, as does an invalid
    // state.
    if (const auto* array = value.getArray())
        for (const auto& v : *array)
            result.add ((bool) v);
    return result;
}
