#pragma once
// The device the program behaves as: phone or tablet, its model name, screen
// size and system version, and the vendor identifier (a UUID made once and
// kept in the app container).
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Singleton.h"

namespace tdl {

enum class Idiom { Phone, Tablet };

// The device's own orientation, with the platform's numbers (landscape left
// has the home button on the right, matching the interface's landscape right).
enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4
};

// Posted (sender: the device) when the device turns while notifications are generated.
inline constexpr const char* DeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";

class Device {
  public:
    static Device& current();

    Idiom idiom() const { return idiom_; }
    bool isTablet() const { return idiom_ == Idiom::Tablet; }
    std::string model() const;  // "iPhone" / "iPad"
    std::string systemVersion() const { return systemVersion_; }
    // The screen in the portrait interface orientation: first the idiom's
    // (phone 320 x 480, tablet 768 x 1024), then the real window's size.
    Size screenSize() const;
    // The window gave the screen another size (portrait orientation's terms).
    void setScreenSize(Size portrait) { screenSize_ = portrait; }
    std::string identifierForVendor();  // read from / made in the container (upper case)
    static std::string vendorIdPath();  // home/Library/device-id

    // Also goes back to the idiom's screen size.
    void setIdiom(Idiom i) {
        idiom_ = i;
        screenSize_.reset();
    }
    void setSystemVersion(std::string v) { systemVersion_ = std::move(v); }
    // Parses --device phone|tablet and --system-version X (also --name=value);
    // unknown options are left alone.
    void configureFromArguments(int argc, char** argv);
    // The options configureFromArguments reads whose value may come in the next argument.
    static const std::vector<std::string>& optionsWithValue();
    // Tests: back to a phone with the default system version, identifier re-read.
    static void resetSharedInstance();

    // Orientation notifications go out while at least one user asked for
    // them: every begin is paired with an end.
    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const { return orientationUsers_ > 0; }
    DeviceOrientation orientation() const { return orientation_; }
    // The device was turned (the window's turn keys, tests).
    void setOrientation(DeviceOrientation o);

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<Device>& holder();
    void reset();

    Idiom idiom_ = Idiom::Phone;
    std::optional<Size> screenSize_;
    std::string systemVersion_ = "6.1";
    std::string vendorId_;
    std::string vendorIdFile_;  // the file vendorId_ came from (the container may change)
    int orientationUsers_ = 0;
    DeviceOrientation orientation_ = DeviceOrientation::Portrait;
};

}  // namespace tdl
