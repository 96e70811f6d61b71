#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

/** The search terms marked in results cells, and the drawing that marks them.

    The terms are those of the query the local search ran last. The look does
    not reach into the search while painting: the application installs a
    provider that returns a copy of that query's term list taken under the
    search source's lock, or nothing while any link to it is missing
    (headless components, before the first search, at shutdown). Without a
    provider, or when it returns nothing, the cell text is drawn plainly.
    Message thread only. */
class SearchTermHighlighter
{
public:
    /** One word of a term (a sub-term) as the highlighting reads it. */
    struct SubTerm
    {
        juce::String text;
        int kind = 0; // kind 1 = excluded, never highlighted
    };
    using Term = std::vector<SubTerm>;
    using TermList = std::vector<Term>;
    using Provider = std::function<std::optional<TermList>()>;

    static constexpr int excludedKind = 1;

    /** Copies a query's term list (Search::Query's terms): each term's
        sub-terms with their text, the boolean operator as the kind. */
    template <typename QueryTerms>
    static TermList fromQueryTerms (const QueryTerms& terms)
    {
        TermList list;
        list.reserve (terms.size());
        for (const auto& term : terms)
        {
            Term copy;
            for (const auto& subTerm : term.subTerms)
                copy.push_back ({ subTerm.text, static_cast<int> (subTerm.operators.first) });
            list.push_back (std::move (copy));
        }
        return list;
    }

    /** Installs the provider (an empty function removes it). */
    static void setProvider (Provider provider);
    /** The current terms, or nothing (see the class comment). */
    static std::optional<TermList> currentTerms();

    struct HighlightOptions
    {
        bool background = true;
        bool text = true;
    };

    /** What the marking of a cell needs: the current terms (or nothing) and
        the two highlight options of the settings. */
    struct Reading
    {
        std::optional<TermList> terms;
        HighlightOptions options;
    };

    /** Reads the terms and the options once for a paint of many cells. The
        outermost scope reads them; scopes made while it exists share its
        reading, so a component that opens one around the painting of its
        children spares every cell a copy of the terms and two settings
        look-ups. Scopes end in the reverse order of their making. Message
        thread only. */
    class ScopedReading
    {
    public:
        ScopedReading();
        ~ScopedReading();

        const Reading& get() const noexcept { return *reading; }

    private:
        Reading own;
        const Reading* reading = nullptr;
        bool outermost = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedReading)
    };

    /** Draws text into area in textColour, then marks every occurrence of
        the terms (case-insensitive) with the term colours; the current font
        of g is used. */
    static void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                      juce::Colour textColour, const TermList& terms, HighlightOptions options,
                      juce::Colour termText, juce::Colour termBackground);

    /** Draws one line of text in the current font and colour of g, laid out
        exactly as Graphics::drawText lays it out. */
    static void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                          juce::Justification justification, bool useEllipsesIfTooBig);

    /** The perceived brightness of a colour, 0 to 1. */
    static float brightness (juce::Colour colour);

private:
    /** Places one line laid out by addCurtailedLineOfText in font as
        justifyGlyphs places it with Justification::left. */
    static void moveToLeftOfArea (juce::GlyphArrangement& arrangement, const juce::Font& font, juce::Rectangle<float> area);
};
