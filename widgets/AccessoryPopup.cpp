/*
 * Works out where a popup goes beside its target, and the shape of its frame and pointer, for one
 * attachment at a time. The attachment number is split into a side and a position on that side,
 * and these two drive the rest. getProspectivePlacement() lays out body and pointer in the popup's
 * own coordinates, finds the point that must meet the target, and returns the whole as a Placement
 * without storing it. paint() draws from the placement member, which has to be assigned
 * beforehand.
 */
#include "AccessoryPopup.h"

namespace
{
enum class Group
{
    top,
    right,
    bottom,
    left,
    none
};

// Relies on the order of the Attachment enum: three consecutive values for each side, clockwise
// from the top. Reordering the enum breaks this and positionInGroup().
Group groupOf (int a)
{
    if (a >= 0 && a <= 2)
        return Group::top;
    if (a >= 3 && a <= 5)
        return Group::right;
    if (a >= 6 && a <= 8)
        return Group::bottom;
    if (a >= 9 && a <= 11)
        return Group::left;
    return Group::none;
}

/** 0 first position of the group (clockwise), 1 centre, 2 last. */
int positionInGroup (int a)
{
    // Works because each side starts at a multiple of three: BottomCentre is 7, and 7 % 3 is 1,
    // the centre.
    return a % 3;
}
} // namespace

const std::vector<AccessoryPopup::Attachment> AccessoryPopup::AttachmentGroup::Any { LeftTop, LeftCentre, LeftBottom, RightTop, RightCentre, RightBottom,
                                                                                     TopLeft, TopCentre, TopRight, BottomRight, BottomCentre, BottomLeft };
const std::vector<AccessoryPopup::Attachment> AccessoryPopup::AttachmentGroup::Horizontal { LeftTop, LeftCentre, LeftBottom, RightTop, RightCentre, RightBottom };
const std::vector<AccessoryPopup::Attachment> AccessoryPopup::AttachmentGroup::Vertical { TopLeft, TopCentre, TopRight, BottomRight, BottomCentre, BottomLeft };
const std::vector<AccessoryPopup::Attachment> AccessoryPopup::AttachmentGroup::Top { TopLeft, TopCentre, TopRight };
const std::vector<AccessoryPopup::Attachment> AccessoryPopup::AttachmentGroup::Right { RightTop, RightCentre, RightBottom };
const std::vector<AccessoryPopup::Attachment> AccessoryPopup::AttachmentGroup::Bottom { BottomRight, BottomCentre, BottomLeft };
// Runs clockwise, so bottom to top, while Any and Horizontal list the same side top to bottom.
const std::vector<AccessoryPopup::Attachment> AccessoryPopup::AttachmentGroup::Left { LeftBottom, LeftCentre, LeftTop };

// Keeps plain pointers and a copy of the options. The content is not made a child here, and a
// target must stay alive for as long as placements are computed.
AccessoryPopup::AccessoryPopup (juce::Component* c, juce::Component* t, const Options& o)
    : content (c), target (t), options (o)
{
}

void AccessoryPopup::paint (juce::Graphics& g)
{
    // A look and feel without these methods leaves the popup without a background.
    if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawAccessoryPopupBackground (g, placement);
}

juce::Point<int> AccessoryPopup::getIndicatorSize (IndicatorStyle style, Attachment attachment)
{
    if (style != Triangle)
        return {};
    // The pointer is 12 long at its base and reaches 8 out from the body, so width and height swap
    // between the horizontal and the vertical sides.
    switch (groupOf (attachment))
    {
        case Group::top:
        case Group::bottom: return { 12, 8 };
        case Group::right:
        case Group::left: return { 8, 12 };
        case Group::none: break;
    }
    return {};
}

// Built around its own origin, starting at one corner of the base; closing the path draws the base
// itself. For the top side (12 by 8) it runs from (0, 8) to (4, 2), curves to (8, 2) and ends at
// (12, 8). The tip (6, 0) is only the control point of the curve, so the drawn tip is rounded and
// stops a little short of it.
juce::Path AccessoryPopup::getIndicatorPath (IndicatorStyle style, Attachment attachment)
{
    juce::Path p;
    if (style != Triangle)
        return p;
    const auto size = getIndicatorSize (style, attachment);
    const float w = (float) size.x, h = (float) size.y;
    const int wi = size.x, hi = size.y;
    // Whole-number division on purpose of the sizes in use: 12 / 6 gives 2, but 8 / 6 gives 1, so
    // the rounding is smaller on the right and left sides.
    const float w6 = (float) (wi / 6), w2 = (float) (wi / 2), h2 = (float) (hi / 2);
    switch (groupOf (attachment))
    {
        case Group::top:
            p.startNewSubPath (0.0f, h);
            p.lineTo (w2 - w6, w6);
            p.quadraticTo (w2, 0.0f, w2 + w6, w6);
            p.lineTo (w, h);
            break;
        case Group::right:
            p.startNewSubPath (0.0f, 0.0f);
            p.lineTo (w - w6, h2 - w6);
            p.quadraticTo (w, h2, w - w6, h2 + w6);
            p.lineTo (0.0f, h);
            break;
        case Group::bottom:
            p.startNewSubPath (w, 0.0f);
            p.lineTo (w2 + w6, h - w6);
            p.quadraticTo (w2, h, w2 - w6, h - w6);
            p.lineTo (0.0f, 0.0f);
            break;
        case Group::left:
            p.startNewSubPath (w, h);
            p.lineTo (w6, h2 + w6);
            p.quadraticTo (0.0f, h2, w6, h2 - w6);
            p.lineTo (w, 0.0f);
            break;
        case Group::none:
            return p;
    }
    p.closeSubPath();
    return p;
}

// A strip across the seam between pointer and body, relative to the pointer's top-left corner. For
// the top side it is (1, 7, 10, 5): the last row of the pointer and four rows of the body below
// it.
juce::Rectangle<int> AccessoryPopup::getIndicatorOverlap (IndicatorStyle style, Attachment attachment)
{
    if (style != Triangle)
        return {};
    const auto size = getIndicatorSize (style, attachment);
    const int w = size.x, h = size.y;
    switch (groupOf (attachment))
    {
        case Group::top: return { 1, h - 1, w - 2, 5 };
        case Group::right: return { -4, 0, 5, h - 2 };
        case Group::bottom: return { 1, -4, w - 2, 5 };
        case Group::left: return { w - 1, 1, 5, h - 2 };
        case Group::none: break;
    }
    return {};
}

// W and H are the size of the body alone; the pointer comes on top of that in the result's width
// and height.
AccessoryPopup::Placement AccessoryPopup::getProspectivePlacement (juce::Component* topLevel, int W, int H, Attachment a) const
{
    Placement result;

    juce::Rectangle<int> T;
    if (target != nullptr)
    {
        // The gap widens the target on all sides, so anchors taken from its edges already include
        // it. Without a target the area stays empty at the origin.
        T = target->getLocalBounds().expanded (options.targetGap);
        T.setSize (juce::jmax (0, T.getWidth()), juce::jmax (0, T.getHeight()));
        // Without a top-level component the result is in screen coordinates.
        T = topLevel != nullptr ? topLevel->getLocalArea (target, T) : target->localAreaToGlobal (T);
    }

    const auto style = options.indicatorStyle;
    const auto extrusion = getIndicatorSize (style, a);
    const int ew = extrusion.x, eh = extrusion.y;
    const auto group = groupOf (a);
    const int pos = positionInGroup (a);
    const int inset = options.edgeInset;

    int ix = 0, iy = 0;
    juce::Point<int> bodyOffset;
    // Start of the pointer along an edge whose clockwise direction is also that of rising
    // coordinates, so only the top and right sides use it. With length 200, extent 12 and inset 5
    // the three positions give 5, 94 and 183.
    auto along = [inset, pos] (int length, int extent) {
        if (pos == 0)
            return inset;
        if (pos == 1)
            return length / 2 - extent / 2;
        return length - inset - extent;
    };
    switch (group)
    {
        case Group::top:
            iy = 0;
            // A pointer on the top or left pushes the body away from the origin; on the right or
            // bottom it follows the body, which stays at (0, 0).
            bodyOffset = { 0, eh };
            ix = along (W, ew);
            break;
        case Group::right:
            ix = W;
            bodyOffset = { 0, 0 };
            iy = along (H, eh);
            break;
        case Group::bottom:
            iy = H;
            bodyOffset = { 0, 0 };
            // Clockwise along the bottom edge runs right to left.
            ix = pos == 0 ? W - inset - ew : pos == 1 ? W / 2 - ew / 2
                                                      : inset;
            break;
        case Group::left:
            ix = 0;
            bodyOffset = { ew, 0 };
            // Clockwise along the left edge runs bottom to top.
            iy = pos == 0 ? H - inset - eh : pos == 1 ? H / 2 - eh / 2
                                                      : inset;
            break;
        case Group::none:
            break;
    }

    const juce::Rectangle<int> body (bodyOffset.x, bodyOffset.y, W, H);
    const juce::Rectangle<int> I (ix, iy, ew, eh);
    juce::Rectangle<int> whole;
    // Without a pointer its rectangle is empty and the body alone sets the size.
    if (body.isEmpty())
        whole = I;
    else if (I.isEmpty())
        whole = body;
    else
        whole = body.getUnion (I);

    // The offsets shift the centre anchors only; the corner anchors used without a triangle ignore
    // them.
    const int cx = T.getCentreX() + options.indicatorOffsetX;
    const int cy = T.getCentreY() + options.indicatorOffsetY;

    // A is the anchor on the target and P the point of the popup that must land on it, so A - P is
    // the popup's top-left corner. For TopCentre with a triangle, body width 200, target centre x
    // 120 and bottom 60: P is (100, 0), A is (120, 60), and the popup goes to (20, 60).
    juce::Point<int> A, P;
    if (style == Triangle)
    {
        switch (group)
        {
            case Group::top:
                A = { cx, T.getBottom() };
                P = { ix + ew / 2, iy };
                break;
            case Group::right:
                A = { T.getX(), cy };
                P = { ix + ew, iy + eh / 2 };
                break;
            case Group::bottom:
                A = { cx, T.getY() };
                P = { ix + ew / 2, iy + eh };
                break;
            case Group::left:
                A = { T.getRight(), cy };
                P = { ix, iy + eh / 2 };
                break;
            case Group::none: break;
        }
    }
    else
    {
        // With no pointer size, P is the bare inset point on the body's edge, so edgeInset still
        // shifts the popup: for TopLeft with inset 5 it starts 5 to the left of the target.
        switch (group)
        {
            case Group::top: P = { ix, iy }; break;
            case Group::right: P = { ix, iy }; break;
            case Group::bottom: P = { ix, iy }; break;
            case Group::left: P = { ix, iy }; break;
            case Group::none: break;
        }
        switch (a)
        {
            case TopLeft: A = { T.getX(), T.getBottom() }; break;
            case TopCentre: A = { cx, T.getBottom() }; break;
            case TopRight: A = { T.getRight(), T.getBottom() }; break;
            case RightTop: A = { T.getX(), T.getY() }; break;
            case RightCentre: A = { T.getX(), cy }; break;
            case RightBottom: A = { T.getX(), T.getBottom() }; break;
            case BottomRight: A = { T.getRight(), T.getY() }; break;
            case BottomCentre: A = { cx, T.getY() }; break;
            case BottomLeft: A = { T.getX(), T.getY() }; break;
            case LeftBottom: A = { T.getRight(), T.getBottom() }; break;
            case LeftCentre: A = { T.getRight(), cy }; break;
            case LeftTop: A = { T.getRight(), T.getY() }; break;
        }
    }

    result.attachment = a;
    result.indicatorStyle = style;
    result.useDesktopWindow = options.useDesktopWindow;
    result.position = A - P;
    result.width = whole.getWidth();
    result.height = whole.getHeight();
    result.bodyBounds = body;
    result.indicatorBounds = I;
    result.outline.addRoundedRectangle (body.toFloat(), options.cornerSize);
    auto pointer = getIndicatorPath (style, a);
    // The path and the overlap strip are made around the pointer's own origin and have to be moved
    // to its place in the popup.
    pointer.applyTransform (juce::AffineTransform::translation ((float) ix, (float) iy));
    result.outline.addPath (pointer);
    result.exclusionArea = getIndicatorOverlap (style, a).translated (ix, iy);
    result.backgroundColourId = options.backgroundColourId;
    result.outlineColourId = options.outlineColourId;
    result.outlineThickness = options.outlineThickness;
    result.cornerSize = options.cornerSize;
    return result;
}
