/*
 * Tests that Device posts DeviceOrientationDidChangeNotification, with itself as sender, only
 * while begin calls outnumber end calls and only when the orientation really changes.
 * resetSharedInstance clears that count. OrientationWatch registers a handler on construction and
 * removes it on destruction, and records the sender's orientation at each posting.
 */
#include "platform/foundation/Device.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/NotificationCenter.h"

using namespace tdl;

namespace {

// Uses the address of its own owner field as the observer key, so the destructor removes exactly
// this watch's handler.
struct OrientationWatch {
    int owner = 0;
    std::vector<DeviceOrientation> seen;
    OrientationWatch() {
        NotificationCenter::defaultCenter().addObserver(
            &owner, DeviceOrientationDidChangeNotification, [this](const Notification& n) {
                // The sender is the Device itself, so this reads the orientation that was just
                // set.
                auto* device = static_cast<const Device*>(n.sender);
                seen.push_back(device->orientation());
            });
    }
    ~OrientationWatch() { NotificationCenter::defaultCenter().removeObserver(&owner); }
};

}  // namespace

TEST(DeviceOrientation, NotificationsGoOutOnlyWhileSomeoneAskedForThem) {
    Device& device = Device::current();
    // The reference taken above stays in use after the reset, and the final check reads the
    // cleared state through it.
    Device::resetSharedInstance();
    OrientationWatch watch;

    device.setOrientation(DeviceOrientation::LandscapeLeft);
    // With no begin call yet, the orientation changes silently.
    EXPECT_TRUE(watch.seen.empty()) << "nobody asked yet";
    EXPECT_EQ(device.orientation(), DeviceOrientation::LandscapeLeft);

    // Two users (two prompts at once): the first end leaves the second one served.
    device.beginGeneratingDeviceOrientationNotifications();
    // The second begin raises the count to two, one for each user.
    device.beginGeneratingDeviceOrientationNotifications();
    device.setOrientation(DeviceOrientation::Portrait);
    // Setting the same orientation again is not a turn, so only one Portrait entry is recorded.
    device.setOrientation(DeviceOrientation::Portrait);  // no turn, no notification
    // The count goes from two to one, so the LandscapeRight change below is still posted.
    device.endGeneratingDeviceOrientationNotifications();
    EXPECT_TRUE(device.isGeneratingDeviceOrientationNotifications());
    device.setOrientation(DeviceOrientation::LandscapeRight);
    EXPECT_EQ(watch.seen, (std::vector<DeviceOrientation>{DeviceOrientation::Portrait,
                                                          DeviceOrientation::LandscapeRight}));

    device.endGeneratingDeviceOrientationNotifications();
    // The count stays at zero instead of going negative, so the single begin below turns posting
    // back on at once.
    device.endGeneratingDeviceOrientationNotifications();  // an extra end is not a debt
    EXPECT_FALSE(device.isGeneratingDeviceOrientationNotifications());
    device.setOrientation(DeviceOrientation::Portrait);
    device.beginGeneratingDeviceOrientationNotifications();
    EXPECT_TRUE(device.isGeneratingDeviceOrientationNotifications());
    // The Portrait change happened while nothing was posting, and begin itself posts nothing, so
    // only the two earlier entries remain.
    EXPECT_EQ(watch.seen.size(), 2u);
    Device::resetSharedInstance();
    // The reset clears the count as well as the orientation state.
    EXPECT_FALSE(device.isGeneratingDeviceOrientationNotifications());
}
