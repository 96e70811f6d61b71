#pragma once

#include <juce_graphics/juce_graphics.h>

/** The geometry of the main window below the menu bar: where every child of
    the controller goes for a given size, dock state and the three stored
    layout sizes. Pure: the controller fills a State from its members and
    applies the Result; nothing here touches a component. */
namespace MainLayout
{
using Rect = juce::Rectangle<int>;

struct State
{
    int width = 0;
    int height = 0;
    int leftDockWidth = 300;
    int rightDockWidth = 300;
    int waveformHeight = 400;
    bool leftOpen = false;
    bool rightOpen = false;
    /** Which dock column holds the Collections panel. */
    bool leftHoldsCollections = false;
    bool rightHoldsCollections = false;
    /** The dock columns' current component widths (not the stored sizes). */
    int leftPanelWidth = 0;
    int rightPanelWidth = 0;
    bool importVisible = false;
    /** Width of the level meter (see levelMeterWidth). */
    int meterWidth = 40;
    /** Best widths of the channel picker's buttons. */
    juce::Array<int> channelButtonWidths;
};

struct Result
{
    Rect loading, placemat;
    Rect searchField, collectionsButton, fileInfoButton, importButton;
    Rect accountPanel, helpButton;
    Rect results, import;
    Rect leftDock, leftSeparator, rightDock, rightSeparator;
    Rect waveform, waveformSeparator, levelMeter, transport, clipEditor;
    Rect channelLabel, channelPicker, sumToMonoIcon, sumToMonoButton;
    Rect exportBar, sendTip, statusBar, noAudio;
};

/** Every child's bounds. */
Result compute (const State& state);

/** Height of the row of results and dock panels. */
int panelRowHeight (const State& state);

/** 52 with sum-to-mono on; else 12 per enabled channel + 40, the loaded
    sound's channel count standing in when no flag is set. */
int levelMeterWidth (bool sumToMono, const juce::Array<bool>& channelEnableds, int loadedChannels);

/** The number of channels the level meter shows. */
int levelMeterChannelCount (bool sumToMono, const juce::Array<bool>& channelEnableds, int loadedChannels);

/** Separator drags: the new stored size from the separator's distance to
    the far edge; the lower bound first, so in a small window the upper
    bound wins. */
int leftDockWidthForDrag (int width, int offset, int rightPanelWidth);
int rightDockWidthForDrag (int width, int offset, int leftPanelWidth);
int waveformHeightForDrag (int height, int offset);

} // namespace MainLayout
