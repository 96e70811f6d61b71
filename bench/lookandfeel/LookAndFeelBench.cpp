// Look-and-feel benchmark.
//
//  1. Start-up: Fonts (14 embedded faces), the cache of the ten looks and the
//     skin ("Dark Mode" from the bundle), built as the application does,
//     each time in a fresh process (the font singleton lives once per run);
//     median of several runs. Target: under 150 ms.
//  2. Highlighting: 10,000 results-cell texts with two highlighted terms,
//     drawn through the main look, against the same texts drawn plainly with
//     drawFittedText in the same run; medians of several rounds. Target: at
//     most 3 times the plain time.
//
// Exit status 0 when both targets are met.
#include "ApplicationLook.h"
#include "ColourIds.h"
#include "Fonts.h"
#include "SearchTermHighlighter.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <vector>

namespace
{
double millisSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** CPU time of the calling thread, in milliseconds. */
double threadCpuMillis()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

int runStartupOnce()
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Desktop::getInstance(); // exists long before the look in the application
    const double cpuStart = threadCpuMillis();
    const auto start = std::chrono::steady_clock::now();
    auto look = ApplicationLook::create(); // makes Fonts for the control font, as the application does
    const double elapsed = millisSince (start);
    const double cpu = threadCpuMillis() - cpuStart;
    // Wall time first, then the CPU time the work took (the machine may be busy).
    std::printf ("%.3f %.3f\n", elapsed, cpu);
    const bool themed = ! look.skin->getSkinColours().empty();
    look.reset();
    return themed ? 0 : 2;
}

double measureStartup (const juce::File& self, int runs, double& medianCpu)
{
    std::vector<double> figures, cpuFigures;
    for (int i = 0; i < runs; ++i)
    {
        juce::ChildProcess child;
        if (! child.start (juce::StringArray { self.getFullPathName(), "--startup-once" }, juce::ChildProcess::wantStdOut))
            return -1.0;
        const auto output = child.readAllProcessOutput();
        if (child.getExitCode() != 0)
        {
            std::printf ("start-up run failed (exit %u): %s\n", child.getExitCode(), output.toRawUTF8());
            return -1.0;
        }
        const auto fields = juce::StringArray::fromTokens (output.trim(), " ", {});
        figures.push_back (fields[0].getDoubleValue());
        cpuFigures.push_back (fields[1].getDoubleValue());
    }
    std::printf ("start-up runs, wall (ms):");
    for (auto f : figures)
        std::printf (" %.1f", f);
    std::printf ("\nstart-up runs, CPU of the thread (ms):");
    for (auto f : cpuFigures)
        std::printf (" %.1f", f);
    std::printf ("\n");
    medianCpu = median (cpuFigures);
    return median (figures);
}

juce::StringArray makeCellTexts (int count)
{
    const char* words[] = { "door", "slam", "wood", "heavy", "dog", "bark", "metal", "impact", "crowd", "cheer",
                            "rain", "roof", "engine", "idle", "whoosh", "glass", "break", "footsteps", "gravel", "wind" };
    juce::Random random (42);
    juce::StringArray texts;
    for (int i = 0; i < count; ++i)
    {
        juce::String text;
        const int length = 4 + random.nextInt (8);
        for (int w = 0; w < length; ++w)
            text << (w > 0 ? " " : "") << words[random.nextInt (20)];
        texts.add (text);
    }
    return texts;
}

int runHighlight (int rounds)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto look = ApplicationLook::create();
    auto& main = *dynamic_cast<MainLookAndFeel*> (look.cache->findLookAndFeel (LookAndFeelCache::main));

    SearchTermHighlighter::setProvider ([] {
        return std::optional<SearchTermHighlighter::TermList> ({ { { "dog", 0 } }, { { "door", 0 }, { "wood", 0 } } });
    });

    const auto texts = makeCellTexts (10000);
    const juce::Rectangle<int> cell (0, 0, 320, 24);
    juce::Image image (juce::Image::ARGB, cell.getWidth(), cell.getHeight(), true);
    const auto font = Fonts::control();
    const auto colour = main.findColour (ColourIds::resultsCellText);

    std::vector<double> plain, highlighted;
    for (int round = 0; round < rounds; ++round)
    {
        {
            juce::Graphics g (image);
            g.setFont (font);
            const auto start = std::chrono::steady_clock::now();
            for (const auto& text : texts)
            {
                g.setColour (colour);
                g.drawFittedText (text, cell, juce::Justification::centredLeft, 1);
            }
            plain.push_back (millisSince (start));
        }
        {
            juce::Graphics g (image);
            g.setFont (font);
            const auto start = std::chrono::steady_clock::now();
            for (const auto& text : texts)
                main.drawSearchTermHighlights (g, text, cell.toFloat(), colour, false);
            highlighted.push_back (millisSince (start));
        }
    }
    SearchTermHighlighter::setProvider ({});
    look.reset();

    const double plainMedian = median (plain), highlightedMedian = median (highlighted);
    const double ratio = highlightedMedian / plainMedian;
    std::printf ("10,000 cells, plain drawFittedText: median %.1f ms over %d rounds\n", plainMedian, rounds);
    std::printf ("10,000 cells, two highlighted terms: median %.1f ms over %d rounds\n", highlightedMedian, rounds);
    std::printf ("highlighting ratio: %.2f (target at most 3.0)\n", ratio);
    return ratio <= 3.0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1 && juce::String (argv[1]) == "--startup-once")
        return runStartupOnce();

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    double startupCpu = 0.0;
    const double startup = measureStartup (self, 7, startupCpu);
    if (startup < 0.0)
        return 1;
    std::printf ("start-up (Fonts, cache, skin): median %.1f ms wall, %.1f ms CPU over 7 processes (target under 150 ms)\n",
                 startup, startupCpu);
    const int highlight = runHighlight (7);
    return (startup < 150.0 && highlight == 0) ? 0 : 1;
}
