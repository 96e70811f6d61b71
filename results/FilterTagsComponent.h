#pragma once

#include "ColouredButton.h"
#include "ColouredLabel.h"
#include "Icon.h"
#include "SearchQuery.h"
#include "SettableHelpInfoClient.h"

#include <functional>
#include <memory>

class MarlDatabase;

namespace FilterTags
{
enum Type
{
    searchTerm = 0,
    sort = 1,
    filter = 2,
    collections = 3
};
} // namespace FilterTags

/** One value of a bubble with its own X. */
class FilterTagSegment : public juce::Component,
                         public juce::Button::Listener,
                         public SettableHelpInfoClient
{
public:
    FilterTagSegment (FilterTags::Type type, const juce::String& value);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    /** The segment's width for its text. */
    int getPreferredWidth() const;

    FilterTags::Type type;
    std::function<void()> onRemove = [] {};
    ColouredLabel label;
    ColouredButton closeButton;
    Icon icon;
};

/** One bubble: a term (with its caption and its OR alternatives), the sort,
    a filter, or all collection filters together. */
class FilterTag : public juce::Component,
                  public juce::Button::Listener,
                  public SettableHelpInfoClient
{
public:
    FilterTag (FilterTags::Type type, juce::Array<juce::String> values, juce::String id,
               juce::Array<Search::Term::OperatorPair> operators);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    int getPreferredWidth() const;

    std::function<void (FilterTag*)> tagWasRemoved = [] (FilterTag*) {};
    std::function<void (juce::String, juce::String)> orTermWasRemoved = [] (juce::String, juce::String) {};
    ColouredButton closeButton;
    ColouredLabel captionLabel;
    int captionWidth = 24;
    juce::Array<int> orLabelWidths;
    juce::OwnedArray<ColouredLabel> orLabels;
    FilterTags::Type type;
    juce::StringArray ids;
    juce::StringArray values;
    juce::Array<Search::Term::OperatorPair> operators;
    juce::OwnedArray<FilterTagSegment> segments;
};

/** The row of bubbles above the results table that shows what the current
    search consists of; each bubble's X (or an alternative's X) takes that
    part out of the search through the owner's callbacks.

    A removed bubble leaves the row at once; it is handed to the owner, and
    deleted on a later turn of the message loop once the owner lets go of it,
    never while its own button callback is still running. */
class FilterTagsComponent : public juce::Component,
                            public SettableHelpInfoClient
{
public:
    FilterTagsComponent();
    ~FilterTagsComponent() override;

    /** Rebuilds every bubble from the query. */
    void updateFilterTagsFromQuery (const Search::Query& query, MarlDatabase* database = nullptr);
    void resized() override;

    std::function<void (std::shared_ptr<FilterTag>)> tagWasRemoved = [] (std::shared_ptr<FilterTag>) {};
    std::function<void (juce::String, juce::String)> orTermWasRemoved = [] (juce::String, juce::String) {};
    std::function<void()> onTagsUpdated = [] {};

    juce::Viewport viewport;
    juce::Component content;
    juce::Array<FilterTag*> tags;

    static constexpr int tagHeight = 24;

private:
    void clearTags();
};
