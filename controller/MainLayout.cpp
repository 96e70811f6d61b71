#include "MainLayout.h"

#include <cmath>

namespace MainLayout
{
namespace
{
    constexpr int topBarHeight = 56;

    /** A strip filled from one end: each slot takes at most what is left. */
    struct Strip
    {
        int start, length;

        /** Takes up to `wanted` from the left; returns the slot. */
        Rect takeLeft (int wanted, int y, int h)
        {
            const int s = std::min (length, wanted);
            Rect slot (start, y, s, h);
            start += s;
            length -= s;
            return slot;
        }

        /** Takes up to `wanted` from the right; returns the slot. */
        Rect takeRight (int wanted, int y, int h)
        {
            const int s = std::min (length, wanted);
            length -= s;
            return { start + length, y, s, h };
        }
    };

    /** A component of width c centred in a slot (floor of the halved gap). */
    Rect centred (const Rect& slot, int c, int y, int h)
    {
        const int x = slot.getX() + (int) std::floor ((slot.getWidth() - c) / 2.0);
        return { x, y, c, h };
    }
} // namespace

int panelRowHeight (const State& s)
{
    return s.height - s.waveformHeight - 64;
}

Result compute (const State& s)
{
    Result r;
    const int W = s.width, H = s.height;
    const int m = std::min (W, 8);
    const int iw = (W - m) - std::min (W - m, 8);
    const int L = s.leftDockWidth, R = s.rightDockWidth, F = s.waveformHeight;
    const int rowH = panelRowHeight (s);

    r.loading = { 0, 0, W, H };
    r.placemat = { m, 0, iw, topBarHeight };

    // Centre group: the search field, 8 px, then three 34 px buttons 7 apart.
    const int f = (int) std::floor ((W - 534) / 2.0);
    r.searchField = { f, 12, 410, 32 };
    r.collectionsButton = { f + 418, 11, 34, 34 };
    r.fileInfoButton = { f + 459, 11, 34, 34 };
    r.importButton = { f + 500, 11, 34, 34 };

    // Right group: the account area and the Help button at the right end.
    {
        Strip strip { 28, std::max (W - 56, 0) };
        strip.takeLeft (309, 0, 0);
        r.accountPanel = centred (strip.takeRight (34, 11, 34), 34, 11, 34);
        strip.takeRight (7, 0, 0);
        r.helpButton = centred (strip.takeRight (34, 11, 34), 34, 11, 34);
    }

    const int leftShift = s.leftOpen ? L + 8 : 0;
    r.results = { m + leftShift, topBarHeight,
                  (W - m) - std::min (W - m, 8) - 8 - leftShift + (s.rightOpen ? 1 - R : 9), rowH };

    // The import panel covers the area below the top bar beside the
    // Collections panel's column.
    {
        auto area = Rect (m, std::min (H, topBarHeight), iw, H - std::min (H, topBarHeight));
        if (s.leftOpen && s.leftHoldsCollections)
            area.removeFromLeft (std::min (iw, s.leftPanelWidth));
        else if (s.rightOpen && s.rightHoldsCollections)
            area.removeFromRight (std::min (iw, s.rightPanelWidth - 1));
        r.import = area;
    }

    const auto dockHeight = [&] (bool open, bool holdsCollections) {
        return open && holdsCollections && s.importVisible ? r.import.getHeight() - 8 : rowH;
    };
    r.leftDock = { s.leftOpen ? m : m - L - 8, topBarHeight, L, dockHeight (s.leftOpen, s.leftHoldsCollections) };
    r.rightDock = { s.rightOpen ? m + iw - R + 1 : m + iw + 9, topBarHeight, R,
                    dockHeight (s.rightOpen, s.rightHoldsCollections) };
    r.leftSeparator = { m + (s.leftOpen ? L : 0), topBarHeight, s.leftOpen ? 8 : 0, rowH };
    r.rightSeparator = { W - std::min (W - m, 8) + 1 - (s.rightOpen ? R + 8 : 0), topBarHeight, s.rightOpen ? 8 : 0, rowH };

    // Waveform area.
    const int M = s.meterWidth;
    r.waveform = { m, H - F + 48, iw - M, F - 112 };
    r.waveformSeparator = { m, H - F - 8, iw, 8 };
    r.levelMeter = { m + iw - M, H - F + 48, M, F - 112 };
    const int t = std::min (iw, 175);
    const int g = std::min (iw - t, 40);
    r.transport = { m, H - F, t, 48 };
    r.clipEditor = { m + t + g, H - F, (iw - t - g) - std::min (iw - t - g, 12), 48 };

    // Bottom control row, filled from the left.
    {
        const int y0 = H - 64;
        Strip strip { m + std::min (iw, 16), iw - std::min (iw, 16) };
        r.channelLabel = centred (strip.takeLeft (60, y0, 32), 60, y0, 32);
        strip.takeLeft (8, 0, 0);

        // The picker gives every button its limited best width plus 16 and
        // one pixel between neighbours; a slot with a single 16 for the row
        // left the second button of a stereo sound no room at all.
        int P = 0;
        if (! s.channelButtonWidths.isEmpty())
        {
            P = s.channelButtonWidths.size() - 1;
            for (auto w : s.channelButtonWidths)
                P += juce::jlimit (7, 104, w) + 16;
        }
        r.channelPicker = centred (strip.takeLeft (P, y0 + 6, 20), P, y0 + 6, 20);
        strip.takeLeft (8, 0, 0);
        r.sumToMonoIcon = centred (strip.takeLeft (20, y0 + 11, 10), 20, y0 + 11, 10);
        strip.takeLeft (8, 0, 0);
        r.sumToMonoButton = centred (strip.takeLeft (47, y0 + 6, 20), 47, y0 + 6, 20);
    }

    r.exportBar = { m + iw - 286, H - 64, 286, 32 };
    r.sendTip = { m + iw - 350, H - 264, 350, 200 };
    r.statusBar = { m, H - 32, iw, 32 };
    r.noAudio = { m, H - F, iw, F };
    return r;
}

int levelMeterChannelCount (bool sumToMono, const juce::Array<bool>& channelEnableds, int loadedChannels)
{
    if (sumToMono)
        return 1;
    int enabled = 0;
    for (auto e : channelEnableds)
        enabled += e ? 1 : 0;
    return enabled > 0 ? enabled : loadedChannels;
}

int levelMeterWidth (bool sumToMono, const juce::Array<bool>& channelEnableds, int loadedChannels)
{
    if (sumToMono)
        return 52;
    return 12 * levelMeterChannelCount (false, channelEnableds, loadedChannels) + 40;
}

int leftDockWidthForDrag (int width, int offset, int rightPanelWidth)
{
    return std::min (std::max (width - offset, 270), width - rightPanelWidth - 200);
}

int rightDockWidthForDrag (int width, int offset, int leftPanelWidth)
{
    return std::min (std::max (offset, 200), width - leftPanelWidth - 200);
}

int waveformHeightForDrag (int height, int offset)
{
    return std::min (std::max (offset, 252), height - 236);
}
} // namespace MainLayout
