#pragma once
// Interface orientations with the platform's numbers, their mask bits, and the
// orientation the interface shows now (the status bar's orientation).
namespace tdl {

enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

struct InterfaceOrientationMask {
    static constexpr unsigned Portrait = 1u << 1;
    static constexpr unsigned PortraitUpsideDown = 1u << 2;
    static constexpr unsigned LandscapeRight = 1u << 3;
    static constexpr unsigned LandscapeLeft = 1u << 4;
    static constexpr unsigned Landscape = LandscapeLeft | LandscapeRight;
    static constexpr unsigned All = Portrait | PortraitUpsideDown | Landscape;
    static constexpr unsigned AllButUpsideDown = Portrait | Landscape;
};

constexpr unsigned maskForOrientation(InterfaceOrientation o) {
    return 1u << static_cast<unsigned>(o);
}
constexpr bool isPortrait(InterfaceOrientation o) {
    return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}
constexpr bool isLandscape(InterfaceOrientation o) {
    return !isPortrait(o);
}

// The orientation the interface currently shows; Portrait at start.
InterfaceOrientation statusBarOrientation();
void setStatusBarOrientation(InterfaceOrientation o);

}  // namespace tdl
