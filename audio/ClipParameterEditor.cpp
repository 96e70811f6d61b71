/*
 * Keeps three sliders in step with two stores: the clip's base transposition and the player's
 * gain. A slider move arrives in sliderValueChanged, is converted to the stored unit and written,
 * and updateUI then reads the stores back into the percent and gain sliders without notifying. The
 * semitone slider is instead bound to the clip's property through its value object, so it must be
 * rebound whenever the clip changes or goes away.
 */
#include "ClipParameterEditor.h"

#include "Clip.h"
#include "Fonts.h"

#include <cmath>

namespace
{
// Turns the natural logarithm of a speed ratio into semitones: 200 % gives ln 2 times this, which
// is 12. It must stay the inverse of the power used in updateUI, or the percent slider would drift
// after each edit.
constexpr double semitonesPerLogUnit = 17.312340490667562; // 12 / ln 2
}

ClipParameterEditor::ClipParameterEditor (juce::AudioSourcePlayer* p)
    : player (p),
      semitoneSlider (std::make_unique<SSlider>()),
      percentSlider (std::make_unique<SSlider>()),
      gainSlider (std::make_unique<SSlider>())
{
    semitoneSlider->setName ("Speed");
    semitoneSlider->numDecimalPlaces = 1;
    semitoneSlider->numDecimalPlacesBelowOne = 2;
    semitoneSlider->centreValue = 0.0;
    semitoneSlider->setRange (-24.0, 24.0, 0.0);
    semitoneSlider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 15);
    semitoneSlider->setTextValueSuffix (" st");
    semitoneSlider->setDoubleClickReturnValue (true, 0.0);
    semitoneSlider->setDrawFromCenter (true);
    semitoneSlider->setTooltip ("Speed");

    percentSlider->setName ("Speed");
    percentSlider->numDecimalPlaces = 0;
    percentSlider->numDecimalPlacesBelowOne = 0;
    percentSlider->centreValue = 100.0;
    percentSlider->mapAroundCentre = true;
    // The lower bound stays above zero because sliderValueChanged takes the logarithm of this
    // value. The upper bound of 400 % equals the semitone slider's +24.
    percentSlider->setRange (0.1, 400.0, 0.0);
    percentSlider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 54, 15);
    percentSlider->setTextValueSuffix (" %");
    percentSlider->setDoubleClickReturnValue (true, 100.0);
    percentSlider->setDrawFromCenter (true);
    percentSlider->setTooltip ("Speed");
    percentSlider->setValue (100.0, juce::dontSendNotification);

    gainSlider->setName ("Gain");
    gainSlider->numDecimalPlaces = 1;
    gainSlider->numDecimalPlacesBelowOne = 1;
    gainSlider->centreValue = 0.0;
    gainSlider->setRange (-70.0, 24.0, 0.0);
    gainSlider->setSkewFactor (1.7, false);
    gainSlider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 15);
    gainSlider->setTextValueSuffix (" dB");
    gainSlider->setDoubleClickReturnValue (true, 0.0);
    gainSlider->setTooltip ("Gain");

    for (auto* label : { &speedLabel, &gainLabel })
    {
        label->setFont (Fonts::baseRegular().withHeight (15.0f));
        addAndMakeVisible (label);
    }

    for (auto* slider : { semitoneSlider.get(), percentSlider.get(), gainSlider.get() })
    {
        slider->addListener (this);
        addChildComponent (slider);
    }
    // Listening to nested children too makes a click on a slider's text box count as a click on
    // the slider.
    semitoneSlider->addMouseListener (this, true);
    percentSlider->addMouseListener (this, true);
    gainSlider->setVisible (true);

    setClipEmpty();
    updateUI();
}

ClipParameterEditor::~ClipParameterEditor()
{
    // The clip may outlive this editor, so the slider's value is also unhooked from the clip's
    // tree.
    semitoneSlider->removeMouseListener (this);
    percentSlider->removeMouseListener (this);
    semitoneSlider->getValueObject().referTo (juce::Value());
}

bool ClipParameterEditor::hasUsableClip() const
{
    return clip != nullptr && clip->state.isValid() && (bool) clip->state.getProperty (ids::clip::ready)
           && clip->sound.hasTree() && ! clip->getFilePaths().isEmpty() && clip->getFilePaths()[0].isNotEmpty();
}

void ClipParameterEditor::setClipSelected (Clip* newClip)
{
    // Indexing an empty StringArray yields an empty string, so a clip without paths is refused
    // here too. A refused clip leaves the previous selection in place.
    if (newClip == nullptr || ! newClip->state.isValid() || ! (bool) newClip->state.getProperty (ids::clip::ready)
        || ! newClip->sound.hasTree() || newClip->getFilePaths()[0].isEmpty())
        return;

    semitoneSlider->setEnabled (true);
    gainSlider->setEnabled (true);
    clip = newClip;
    // From here the slider shows and writes the property itself. This is why updateUI never sets
    // the semitone slider, even after an edit made in percent.
    semitoneSlider->getValueObject().referTo (clip->state.getPropertyAsValue (ids::clip::baseTransposition, undoManager));
    setEnabled (true);
    repaint();
    updateUI();
}

void ClipParameterEditor::setClipEmpty()
{
    clip = nullptr;
    // Pointing at a fresh Value keeps later slider changes out of the clip just dropped.
    semitoneSlider->getValueObject().referTo (juce::Value());
    semitoneSlider->setEnabled (false);
    gainSlider->setEnabled (false);
    // Disabling the editor also disables the percent slider, since a JUCE child counts as disabled
    // when its parent is.
    setEnabled (false);
    repaint();
}

void ClipParameterEditor::updateUI()
{
    semitoneSlider->setVisible (! showPercent);
    percentSlider->setVisible (showPercent);

    const float linear = player != nullptr ? player->getGain() : 1.0f;
    // Zero gain has no logarithm and is shown as the floor, which the slider then limits to its
    // own minimum of -70. A gain of 0.5 shows about -6 dB.
    const double db = linear > 0.0f ? juce::jmax (-100.0, 20.0 * std::log10 ((double) linear)) : -100.0;
    gainSlider->setValue (db, juce::dontSendNotification);

    const double t = hasUsableClip() ? (double) clip->state.getProperty (ids::clip::baseTransposition) : 0.0;
    // The base is the twelfth root of two, so 12 semitones show 200 % and -12 show 50 %. Without a
    // usable clip it shows 100 %.
    percentSlider->setValue (100.0 * std::pow (1.0594630944, t), juce::dontSendNotification);
}

// Dereferences the clip unchecked, so callers test hasUsableClip first.
void ClipParameterEditor::setTransposition (double semitones)
{
    clip->state.setProperty (ids::clip::baseTransposition, semitones, undoManager);
    updateUI();
}

void ClipParameterEditor::sliderValueChanged (juce::Slider* slider)
{
    if (slider == gainSlider.get())
    {
        const double v = slider->getValue();
        if (player != nullptr)
            player->setGain (v > -100.0 ? (float) std::pow (10.0, v * 0.05) : 0.0f);
    }
    else if (slider == semitoneSlider.get())
    {
        if (hasUsableClip())
            setTransposition (slider->getValue());
    }
    else if (slider == percentSlider.get())
    {
        // For example, 50 % gives ln 0.5 times the factor, which is -12 semitones.
        if (hasUsableClip())
            setTransposition (std::log (slider->getValue() / 100.0) * semitonesPerLogUnit);
    }
}

void ClipParameterEditor::toggleSpeedDisplay()
{
    showPercent = ! showPercent;
    // updateUI must come first, because resized lays out only the speed slider that is visible.
    updateUI();
    resized();
}

void ClipParameterEditor::mouseDown (const juce::MouseEvent& event)
{
    const bool onSpeed = event.eventComponent == semitoneSlider.get() || event.eventComponent == percentSlider.get()
                         || semitoneSlider->isParentOf (event.eventComponent) || percentSlider->isParentOf (event.eventComponent);
    if (onSpeed && event.mods.isPopupMenu())
        toggleSpeedDisplay();
}

void ClipParameterEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    const int half = (W - 32) / 2;
    // Limiting the gap keeps the speed half from starting beyond the right edge. At a width of
    // 432, half is 200 and the speed label starts at 232; at a width of 10 it starts at 10, with
    // no width.
    const int gap = juce::jmin (W - half, 32);

    const int gainLabelWidth = juce::jmin (half, gainLabel.getFont().getStringWidth (gainLabel.getText()));
    gainLabel.setBounds (0, 0, juce::jmax (0, gainLabelWidth), H);
    gainSlider->setBounds (gainLabelWidth, 0, juce::jlimit (0, 420, half - gainLabelWidth), H);

    int x = half + gap;
    const int speedLabelWidth = juce::jlimit (0, juce::jmax (0, W - x), speedLabel.getFont().getStringWidth (speedLabel.getText()));
    speedLabel.setBounds (x, 0, speedLabelWidth, H);
    x += speedLabelWidth;

    for (auto* slider : { semitoneSlider.get(), percentSlider.get() })
    {
        if (! slider->isVisible())
            continue;
        const int w = juce::jlimit (0, 420, W - x);
        slider->setBounds (x, 0, w, H);
        x += w;
    }
}
