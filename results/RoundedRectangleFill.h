#pragma once

#include <juce_graphics/juce_graphics.h>

/** Fills a rounded rectangle with whole-pixel bounds exactly as
    Graphics::fillRoundedRectangle does, pixel for pixel, but only its
    rounded ends as a shape: the part between them is a plain rectangle.

    The renderer turns a shape into an edge table of every line it covers and
    then cuts that table to the clip; for a rectangle as large as the panel
    (or a row, on every page) that was most of the cost of its background,
    while a rectangle is filled straight through the clip. Between the ends
    every pixel of the shape is fully covered, so the plain fill writes the
    same values. Contexts that are scaled (a high-density display) get the
    shape itself. */
struct RoundedRectangleFill
{
    static void fill (juce::Graphics& g, juce::Rectangle<int> area, float cornerSize);
};
