#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A frame with an optional triangular pointer that holds a content
    component next to a target component. Placement is computed by
    getProspectivePlacement; PseudoModalPresenter::showAccessoryPopup
    chooses among the candidate sides. */
class AccessoryPopup : public juce::Component
{
public:
    /** Where the pointer sits, clockwise from the top-left; the popup lies
        on the opposite side of the target. */
    enum Attachment
    {
        TopLeft = 0,
        TopCentre,
        TopRight,
        RightTop,
        RightCentre,
        RightBottom,
        BottomRight,
        BottomCentre,
        BottomLeft,
        LeftBottom,
        LeftCentre,
        LeftTop
    };

    struct AttachmentGroup
    {
        static const std::vector<Attachment> Any;
        static const std::vector<Attachment> Horizontal;
        static const std::vector<Attachment> Vertical;
        static const std::vector<Attachment> Top;
        static const std::vector<Attachment> Right;
        static const std::vector<Attachment> Bottom;
        static const std::vector<Attachment> Left;
    };

    enum IndicatorStyle
    {
        None = 0,
        Triangle = 1
    };

    struct Options
    {
        int targetGap = 0;
        int edgeInset = 5;
        int indicatorOffsetX = 0;
        int indicatorOffsetY = 0;
        IndicatorStyle indicatorStyle = None;
        std::vector<Attachment> attachments = AttachmentGroup::Any;
        int backgroundColourId = 0x2000149;
        int outlineColourId = 0x2000150;
        float outlineThickness = 1.0f;
        float cornerSize = 6.0f;
        bool useDesktopWindow = true;
        bool preferCentred = false;
        int width = 0;
        int height = 0;
    };

    struct Placement
    {
        Attachment attachment = TopLeft;
        IndicatorStyle indicatorStyle = None;
        bool useDesktopWindow = true;
        juce::Point<int> position;
        int width = 0;
        int height = 0;
        juce::Rectangle<int> bodyBounds;
        juce::Rectangle<int> indicatorBounds;
        juce::Rectangle<int> exclusionArea;
        juce::Path outline;
        int backgroundColourId = 0;
        int outlineColourId = 0;
        float outlineThickness = 0.0f;
        float cornerSize = 0.0f;

        bool isEmpty() const noexcept { return width <= 0 || height <= 0; }
        juce::Rectangle<int> getBounds() const noexcept { return { position.x, position.y, width, height }; }
    };

    struct LookAndFeelMethods
    {
        virtual void drawAccessoryPopupBackground (juce::Graphics&, Placement&) = 0;
        virtual ~LookAndFeelMethods() = default;
    };

    AccessoryPopup (juce::Component* content, juce::Component* target, const Options& options);

    void paint (juce::Graphics& g) override;

    /** The placement for one attachment, without changing anything. */
    Placement getProspectivePlacement (juce::Component* topLevel, int width, int height, Attachment attachment) const;

    /** The triangle's extrusion (width, height) for a style and side. */
    static juce::Point<int> getIndicatorSize (IndicatorStyle style, Attachment attachment);
    static juce::Path getIndicatorPath (IndicatorStyle style, Attachment attachment);
    static juce::Rectangle<int> getIndicatorOverlap (IndicatorStyle style, Attachment attachment);

    juce::Component* content;
    juce::Component* target;
    Options options;
    Placement placement;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccessoryPopup)
};
