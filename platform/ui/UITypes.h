#pragma once
// Small value types shared by views and controls: insets, alignment, content
// modes, autoresizing flags, control states and events.
#include <cstddef>

namespace tdl {

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharacterWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };
enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};
enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

// Which margins and dimensions follow the superview when its size changes.
struct Autoresizing {
    static constexpr unsigned None = 0;
    static constexpr unsigned FlexibleLeftMargin = 1u << 0;
    static constexpr unsigned FlexibleWidth = 1u << 1;
    static constexpr unsigned FlexibleRightMargin = 1u << 2;
    static constexpr unsigned FlexibleTopMargin = 1u << 3;
    static constexpr unsigned FlexibleHeight = 1u << 4;
    static constexpr unsigned FlexibleBottomMargin = 1u << 5;
    static constexpr unsigned FlexibleSize = FlexibleWidth | FlexibleHeight;
    static constexpr unsigned FlexibleAllMargins =
        FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin;
};

// Bit flags; Normal is the absence of the others.
struct ControlState {
    static constexpr unsigned Normal = 0;
    static constexpr unsigned Highlighted = 1u << 0;
    static constexpr unsigned Disabled = 1u << 1;
    static constexpr unsigned Selected = 1u << 2;
};

// Bit flags; target-actions are registered for any combination.
struct ControlEvent {
    static constexpr unsigned TouchDown = 1u << 0;
    static constexpr unsigned TouchDownRepeat = 1u << 1;
    static constexpr unsigned TouchDragInside = 1u << 2;
    static constexpr unsigned TouchDragOutside = 1u << 3;
    static constexpr unsigned TouchDragEnter = 1u << 4;
    static constexpr unsigned TouchDragExit = 1u << 5;
    static constexpr unsigned TouchUpInside = 1u << 6;
    static constexpr unsigned TouchUpOutside = 1u << 7;
    static constexpr unsigned TouchCancel = 1u << 8;
    static constexpr unsigned ValueChanged = 1u << 12;
    static constexpr unsigned EditingDidBegin = 1u << 16;
    static constexpr unsigned EditingChanged = 1u << 17;
    static constexpr unsigned EditingDidEnd = 1u << 18;
    static constexpr unsigned EditingDidEndOnExit = 1u << 19;
    static constexpr unsigned AllTouchEvents = 0x00000FFFu;
    static constexpr unsigned AllEditingEvents = 0x000F0000u;
    static constexpr unsigned AllEvents = 0xFFFFFFFFu;
};

// A 2-D affine transform (x' = a x + c y + tx, y' = b x + d y + ty) applied
// around a view's centre. Views keep it as data; the mirror draws with it
// (hit testing and coordinate conversion ignore it).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static AffineTransform identity() { return {}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static AffineTransform rotation(double radians);
    AffineTransform concat(const AffineTransform& t) const;  // this, then t
    bool isIdentity() const { return *this == AffineTransform{}; }
    bool operator==(const AffineTransform&) const = default;
};

// A range of bytes in a UTF-8 text.
struct TextRange {
    size_t location = 0, length = 0;
    bool operator==(const TextRange&) const = default;
};

}  // namespace tdl
