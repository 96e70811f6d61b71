/*
 * Turns a search query into a row of removable bubbles. updateFilterTagsFromQuery throws the old
 * bubbles away, makes new ones for the filters, the terms and the sort, and wires their callbacks.
 * A click on an X travels from the segment to its bubble, from there to the row, and then to the
 * owner, who changes the search. The tags array holds plain pointers that the row must delete
 * itself, until a removed bubble is handed to the owner. Widths are computed in getPreferredWidth
 * and used again in resized, so the two must agree for segments and bubbles alike.
 */
#include "FilterTagsComponent.h"

#include "ColourIds.h"
#include "HelpInfoText.h"

namespace
{
constexpr const char* closeIcon = "icons/Close_Filter_Tag_Icon.svg";

void setBubbleHelp (SettableHelpInfoClient& client)
{
    client.helpId = HelpInfoText::ResultsList::FilterBubbleId;
    client.title = HelpInfoText::ResultsList::FilterBubbleTitle;
    client.description = HelpInfoText::ResultsList::FilterBubbleDescription;
}

int textWidth (const juce::Label& label)
{
    // Rounded up so that a label of this width does not cut its text. The font must be set first,
    // which setUpLabel does.
    return (int) std::ceil (label.getFont().getStringWidthFloat (label.getText()));
}

juce::String matchWord (int matchOperator)
{
    switch (matchOperator)
    {
        case Search::Term::Equals: return "EQUALS";
        case Search::Term::StartsWith: return "STARTSWITH";
        case Search::Term::EndsWith: return "ENDSWITH";
        // Any other operator, such as Contains, has no word, and callers then leave the match out
        // of the caption.
        default: return {};
    }
}

void setUpLabel (ColouredLabel& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (14.0f));
    // Without a border the label needs just the width that textWidth measures.
    label.setBorderSize ({ 0, 0, 0, 0 });
}

/** A bubble's owner lets go of it: it is deleted on a later turn of the
    message loop, never inside the click that removed it. */
void deleteLater (FilterTag* tag)
{
    juce::MessageManager::callAsync ([tag] { delete tag; });
}
} // namespace

//==============================================================================
FilterTagSegment::FilterTagSegment (FilterTags::Type t, const juce::String& value)
    : type (t),
      label ({}, t == FilterTags::collections ? ::ColourIds::textC : ::ColourIds::selectedText),
      icon ("icons/Collection_Stack.svg", ::ColourIds::dimText)
{
    setBubbleHelp (*this);
    setUpLabel (label, value);
    // Keeps the text from being squeezed sideways when space is short.
    label.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (label);

    closeButton.setButtonIcon (closeIcon, true);
    closeButton.overrideContentColour (t == FilterTags::collections ? 0x2000141 : 0x2000140, ColouredButton::All);
    closeButton.addListener (this);
    addAndMakeVisible (closeButton);

    if (type == FilterTags::collections)
        addAndMakeVisible (icon);
}

int FilterTagSegment::getPreferredWidth() const
{
    // 39 is the left margin of 12, the right margin of 6, the button's 16 and 5 spare; 17 is the
    // stack icon's 12 and its gap of 5. A text 50 wide gives 89, or 106 for collections, and
    // resized leaves the label 55 in both cases.
    return textWidth (label) + 39 + (type == FilterTags::collections ? 17 : 0);
}

void FilterTagSegment::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    g.setColour (findColour (::ColourIds::backgroundC));
    // This shape runs one pixel past the top and bottom, where it is clipped. The second fill is
    // inset by a pixel at the left and right, so the first colour stays visible as a thin rim at
    // the round ends.
    g.fillRoundedRectangle (0.0f, -1.0f, w, h + 2.0f, (h + 2.0f) / 2.0f);
    g.setColour (type == FilterTags::collections ? findColour (::ColourIds::backgroundA)
                                                 : findColour (::ColourIds::selectedText).withAlpha ((juce::uint8) 0x59));
    g.fillRoundedRectangle (1.0f, 0.0f, juce::jmax (w - 2.0f, 0.0f), h, h / 2.0f);
}

void FilterTagSegment::resized()
{
    auto area = getLocalBounds().withTrimmedLeft (12).withTrimmedRight (6);
    const int h = getHeight();
    closeButton.setBounds (area.removeFromRight (16).withY ((h - 16) / 2).withHeight (16));

    if (type == FilterTags::collections)
    {
        icon.setBounds (area.removeFromLeft (12).withY ((h - 12) / 2).withHeight (12));
        area.removeFromLeft (5);
    }
    label.setBounds (area);
}

void FilterTagSegment::buttonClicked (juce::Button* b)
{
    if (b == &closeButton)
        onRemove();
}

//==============================================================================
FilterTag::FilterTag (FilterTags::Type t, juce::Array<juce::String> newValues, juce::String id,
                      juce::Array<Search::Term::OperatorPair> newOperators)
    : captionLabel ({}, 0x2000138),
      type (t),
      values (newValues),
      operators (newOperators)
{
    setBubbleHelp (*this);
    ids.add (id);

    if (type == FilterTags::searchTerm)
    {
        // The caption describes the first value's operators: Not with StartsWith gives "NOT
        // STARTSWITH", while Contains without Not gives an empty text and a hidden caption.
        juce::String caption;
        if (! operators.isEmpty())
        {
            const auto logic = operators[0].first == Search::Term::Not ? juce::String ("NOT") : juce::String();
            const auto match = matchWord (operators[0].second);
            caption = logic + (logic.isNotEmpty() && match.isNotEmpty() ? " " : "") + match;
        }
        setUpLabel (captionLabel, caption);
        addChildComponent (captionLabel);
        captionLabel.setVisible (caption.isNotEmpty());
        captionWidth = caption.isNotEmpty() ? textWidth (captionLabel) : 24;
    }

    for (int i = 0; i < values.size(); ++i)
    {
        auto* segment = segments.add (new FilterTagSegment (type, values[i]));
        const auto value = values[i];
        // With a single value the whole bubble goes. With more, the bubble stays as it is and the
        // owner is told the term's id and the value's text, so that it can change the query. The
        // value is captured by copy.
        segment->onRemove = [this, value] {
            if (values.size() < 2)
                tagWasRemoved (this);
            else
                orTermWasRemoved (ids.isEmpty() ? juce::String() : ids[0], value);
        };
        addAndMakeVisible (segment);

        // n values get n - 1 labels, and label i stands after segment i. Its word comes from the
        // operators of the value that follows, for example "OR ENDSWITH"; if the operators run out
        // it is a plain "OR".
        if (i + 1 < values.size())
        {
            auto text = juce::String ("OR");
            if (i + 1 < operators.size())
            {
                const auto match = matchWord (operators[i + 1].second);
                if (match.isNotEmpty())
                    text << " " << match;
            }
            auto* orLabel = orLabels.add (new ColouredLabel ({}, 0x2000138));
            setUpLabel (*orLabel, text);
            orLabelWidths.add (text.isEmpty() ? 16 : textWidth (*orLabel));
            addAndMakeVisible (orLabel);
        }
    }

    closeButton.setButtonIcon (closeIcon, true);
    closeButton.overrideContentColour (0x2000139, ColouredButton::All);
    closeButton.addListener (this);
    addChildComponent (closeButton);
    // The outer X is for bubbles with alternatives; a single segment's own X already removes the
    // whole bubble.
    closeButton.setVisible (! orLabels.isEmpty());
}

int FilterTag::getPreferredWidth() const
{
    // Mirrors resized: 18 is 12 before the caption and 6 after, 6 is 3 on both sides of an OR, and
    // 26 is the outer X with 5 on either side. A caption of 28, two segments of 89 and an OR of 20
    // give 46 + 178 + 26 + 26 = 276.
    int width = captionLabel.isVisible() ? captionWidth + 18 : 0;
    for (auto* segment : segments)
        width += segment->getPreferredWidth();
    for (auto w : orLabelWidths)
        width += w + 6;
    if (! orLabels.isEmpty())
        width += 26;
    return width;
}

void FilterTag::paint (juce::Graphics& g)
{
    // A lone segment paints its own background, so the outer shape is drawn only when it has a
    // caption or alternatives to hold together.
    if (orLabels.isEmpty() && ! captionLabel.isVisible())
        return;

    const float h = (float) getHeight();
    g.setColour (findColour (::ColourIds::selectedText).withAlpha ((juce::uint8) 0x26));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), h / 2.0f);
}

void FilterTag::resized()
{
    auto area = getLocalBounds();
    const int h = getHeight();

    if (captionLabel.isVisible())
    {
        area.removeFromLeft (12);
        captionLabel.setBounds (area.removeFromLeft (captionWidth));
        area.removeFromLeft (6);
    }

    for (int i = 0; i < segments.size(); ++i)
    {
        segments[i]->setBounds (area.removeFromLeft (segments[i]->getPreferredWidth()));
        // The last segment has no label after it; the array returns null for an index out of
        // range.
        if (auto* orLabel = orLabels[i])
        {
            area.removeFromLeft (3);
            orLabel->setBounds (area.removeFromLeft (orLabelWidths[i]));
            area.removeFromLeft (3);
        }
    }

    if (closeButton.isVisible())
        closeButton.setBounds (getWidth() - 5 - 16, (h - 16) / 2, 16, 16);
}

void FilterTag::buttonClicked (juce::Button* b)
{
    if (b == &closeButton)
        tagWasRemoved (this);
}

//==============================================================================
FilterTagsComponent::FilterTagsComponent()
{
    setBubbleHelp (*this);
    // Both scroll bars stay hidden, but the row can still be scrolled sideways.
    viewport.setScrollBarsShown (false, false, false, true);
    // False, because content is a member and the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);
}

FilterTagsComponent::~FilterTagsComponent()
{
    // The array does not delete what it points to. Bubbles already handed to the owner have left
    // it, so none is deleted twice.
    for (int i = tags.size(); --i >= 0;)
        delete tags.removeAndReturn (i);
}

void FilterTagsComponent::clearTags()
{
    // A rebuild can run inside a click on one of these bubbles (the owner
    // searches again from an X's callback), so they go later.
    for (int i = tags.size(); --i >= 0;)
    {
        auto* tag = tags.removeAndReturn (i);
        content.removeChildComponent (tag);
        tag->setVisible (false);
        deleteLater (tag);
    }
}

void FilterTagsComponent::updateFilterTagsFromQuery (const Search::Query& query, MarlDatabase*)
{
    // Collection filters share one bubble. The first one makes it, and later ones add their id and
    // change the text to "Multiple Collections", as does a single filter with two or more values.
    // The bubble keeps one value, so its X removes it whole, and ids tells the owner which filters
    // it stood for.
    clearTags();
    FilterTag* collectionsTag = nullptr;

    for (const auto& filter : query.filters)
    {
        if (filter.type == Search::Filter::Collection)
        {
            if (collectionsTag == nullptr)
            {
                collectionsTag = new FilterTag (FilterTags::collections, { filter.label }, filter.id, { { Search::Term::Not, Search::Term::Contains } });
                if (filter.values.size() >= 2)
                    collectionsTag->segments[0]->label.setText ("Multiple Collections", juce::dontSendNotification);
                tags.add (collectionsTag);
            }
            else if (collectionsTag->segments.size() == 1)
            {
                collectionsTag->segments[0]->label.setText ("Multiple Collections", juce::dontSendNotification);
                collectionsTag->ids.add (filter.id);
            }
            continue;
        }

        // The operator pair has no visible effect here: captions are made for search terms only,
        // and an OR label needs a second value.
        tags.add (new FilterTag (FilterTags::filter, { filter.label }, filter.id, { { Search::Term::Not, Search::Term::Contains } }));
    }

    for (const auto& term : query.terms)
    {
        // Filled in step, so index i in both arrays belongs to the same alternative.
        juce::Array<juce::String> texts;
        juce::Array<Search::Term::OperatorPair> pairs;
        for (const auto& sub : term.subTerms)
        {
            texts.add (sub.text);
            pairs.add (sub.operators);
        }
        tags.add (new FilterTag (FilterTags::searchTerm, texts, term.id, pairs));
    }

    if (query.sort.field.isNotEmpty())
    {
        auto field = query.sort.field;
        if (field.endsWithIgnoreCase ("_normalized"))
            field = field.dropLastCharacters (11);
        tags.add (new FilterTag (FilterTags::sort, { field }, query.sort.id, { { Search::Term::Not, Search::Term::Contains } }));
    }

    for (auto* tag : tags)
    {
        // The bubble must leave the array before the owner is called: the owner may rebuild the
        // row at once, and clearTags would then delete the same bubble a second time. The shared
        // pointer's deleter only queues the deletion, so the button callback still running inside
        // the bubble can finish.
        tag->tagWasRemoved = [this] (FilterTag* removed) {
            tags.removeFirstMatchingValue (removed);
            content.removeChildComponent (removed);
            removed->setVisible (false);
            tagWasRemoved (std::shared_ptr<FilterTag> (removed, deleteLater));
            resized();
            repaint();
        };
        // The bubble is not changed here; it shows the new state once the owner rebuilds the row
        // from the changed query.
        tag->orTermWasRemoved = [this] (juce::String id, juce::String value) {
            orTermWasRemoved (id, value);
            resized();
            repaint();
        };
        content.addAndMakeVisible (tag);
    }

    onTagsUpdated();
    resized();
    repaint();
}

void FilterTagsComponent::resized()
{
    viewport.setBounds (0, 0, getWidth(), juce::jmin (getHeight(), tagHeight));

    // Bubbles start at 16 with gaps of 4. Widths of 89 and 276 put them at 16 and 109 and make the
    // content 389 wide, which the viewport scrolls if the row is narrower.
    int x = 16;
    for (auto* tag : tags)
    {
        const int w = tag->getPreferredWidth();
        tag->setBounds (x, 0, w, tagHeight);
        x += w + 4;
    }
    content.setBounds (0, 0, tags.isEmpty() ? 16 : x, tagHeight);
}
