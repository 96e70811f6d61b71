#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Paints the background of a popup or field of the collections panel: the
    component's bounds filled as a rounded rectangle, with an outline of the
    given thickness drawn just inside them. */
inline void paintRoundedPanel (juce::Graphics& g, const juce::Component& component, int fillColourId, int outlineColourId, float cornerSize,
                               float outlineThickness)
{
    const auto area = component.getLocalBounds().toFloat();
    g.setColour (component.findColour (fillColourId));
    g.fillRoundedRectangle (area, cornerSize);
    g.setColour (component.findColour (outlineColourId));
    g.drawRoundedRectangle (area.reduced (outlineThickness / 2.0f), cornerSize, outlineThickness);
}
