/*
 * Colours are plain aggregates built by constexpr factories, so named colours and hex literals can
 * be compile-time constants. Components are stored as given, without clamping; only rgba32 clamps,
 * when it packs. Equality compares all four components exactly.
 */
#pragma once
// An RGBA colour with components in 0..1, plus the named colours screens use.
#include <cstdint>

namespace tdl {

struct Color {
    double r = 0, g = 0, b = 0, a = 0;  // 0..1

    static constexpr Color rgba(double red, double green, double blue, double alpha = 1.0) {
        return Color{red, green, blue, alpha};
    }
    // Components in 0..255 (alpha stays 0..1), as design tools give them.
    static constexpr Color rgb255(int red, int green, int blue, double alpha = 1.0) {
        // Divides by 255.0, so 255 gives 1.0 and 128 gives about 0.502; values outside 0..255 are
        // not clamped.
        return Color{red / 255.0, green / 255.0, blue / 255.0, alpha};
    }
    // 0xRRGGBB.
    static constexpr Color hex(uint32_t rgb, double alpha = 1.0) {
        // Takes the three low bytes; e.g. 0xFF8000 gives 255, 128, 0, that is red 1, green about
        // 0.502, blue 0. Bits above the low 24 are ignored.
        return rgb255(int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff), alpha);
    }
    static constexpr Color whiteLevel(double white, double alpha = 1.0) {
        return Color{white, white, white, alpha};
    }

    static constexpr Color clear() { return Color{0, 0, 0, 0}; }
    static constexpr Color white() { return Color{1, 1, 1, 1}; }
    static constexpr Color black() { return Color{0, 0, 0, 1}; }
    static constexpr Color gray() { return Color{0.5, 0.5, 0.5, 1}; }
    static constexpr Color lightGray() { return Color{2 / 3.0, 2 / 3.0, 2 / 3.0, 1}; }
    static constexpr Color darkGray() { return Color{1 / 3.0, 1 / 3.0, 1 / 3.0, 1}; }
    static constexpr Color red() { return Color{1, 0, 0, 1}; }
    static constexpr Color green() { return Color{0, 1, 0, 1}; }
    static constexpr Color blue() { return Color{0, 0, 1, 1}; }
    static constexpr Color yellow() { return Color{1, 1, 0, 1}; }
    static constexpr Color orange() { return Color{1, 0.5, 0, 1}; }
    static constexpr Color darkText() { return Color{0, 0, 0, 1}; }
    static constexpr Color lightText() { return Color{1, 1, 1, 0.6}; }
    // The grouped-table background (plain light grey here).
    static constexpr Color groupTableViewBackground() { return Color{0.937, 0.937, 0.957, 1}; }

    constexpr Color withAlpha(double alpha) const { return Color{r, g, b, alpha}; }
    // Any alpha at or below zero counts as clear, whatever the colour components are.
    constexpr bool isClear() const { return a <= 0.0; }
    // 0xRRGGBBAA, components rounded and clamped.
    uint32_t rgba32() const;

    // Exact floating-point comparison, so 2 / 3.0 and a rounded 0.667 are not equal.
    bool operator==(const Color&) const = default;
};

}  // namespace tdl
