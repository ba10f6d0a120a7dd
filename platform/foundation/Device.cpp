/*
 * Keeps the one Device in a Singleton that holds the instance and resets it only on request, and
 * fills it from command-line options. The vendor identifier is read from a file in the app
 * container, or made and written there. It is cached together with that file's path, so a moved
 * container makes it read again. Orientation changes post a notification only while begin calls
 * outnumber end calls.
 */
#include "platform/foundation/Device.h"

#include <glib.h>

#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace tdl {

namespace {

constexpr const char* kDefaultSystemVersion = "6.1";

// Accepts the 8-4-4-4-12 form: 36 characters, dashes at indexes 8, 13, 18 and 23, and hex digits
// of either case everywhere else.
bool isUuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

Singleton<Device>& Device::holder() {
    // The device a test chose stays until its fixture resets it.
    static Singleton<Device> s({
        .retire = [](Device& device) { device.reset(); },
        .keepInstance = true,
        .resetWithOthers = false,
    });
    return s;
}

Device& Device::current() {
    return *holder();
}

std::string Device::model() const {
    return idiom_ == Idiom::Tablet ? "iPad" : "iPhone";
}

namespace {
constexpr std::string_view kDeviceOption = "--device";
constexpr std::string_view kSystemVersionOption = "--system-version";
}  // namespace

Size Device::screenSize() const {
    if (screenSize_) return *screenSize_;
    return idiom_ == Idiom::Tablet ? Size{768, 1024} : Size{320, 480};
}

const std::vector<std::string>& Device::optionsWithValue() {
    static const std::vector<std::string> names{std::string(kDeviceOption),
                                                std::string(kSystemVersionOption)};
    return names;
}

std::string Device::vendorIdPath() {
    return FileManager::join(AppContainer::home(), "Library/device-id");
}

std::string Device::identifierForVendor() {
    std::string path = vendorIdPath();
    // The cache counts only when it came from the current container's file. After setHome moves
    // the container the path differs, so the file is read again.
    if (!vendorId_.empty() && vendorIdFile_ == path) return vendorId_;
    std::string id;
    if (auto stored = FileManager::readFile(path)) {
        std::string text(*stored);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        if (isUuid(text)) id = upper(text);
    }
    if (id.empty()) {
        char* made = g_uuid_string_random();
        id = upper(made);
        g_free(made);
        // A failed write still returns and caches the new identifier for this run, so a later run
        // finds no file and makes a different one.
        if (!FileManager::writeFile(path, id + "\n"))
            logLine("Cannot keep the device identifier in %s", path.c_str());
    }
    vendorId_ = id;
    vendorIdFile_ = path;
    return vendorId_;
}

void Device::configureFromArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] ? argv[i] : "";
        std::string_view value;
        bool device = false, version = false;
        // Each argument is matched against both option names, either as "--device tablet" (the
        // value is the next argument, which is then skipped) or as "--device=tablet". Other
        // arguments are passed over.
        for (auto [name, flag] :
             {std::pair{kDeviceOption, &device}, std::pair{kSystemVersionOption, &version}}) {
            if (arg == name) {
                *flag = true;
                // When the option is the last argument, value stays empty: "--device" alone logs
                // an unknown device "", and "--system-version" alone logs that a version is
                // needed.
                if (i + 1 < argc && argv[i + 1]) value = argv[++i];
            } else if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                       arg[name.size()] == '=') {
                *flag = true;
                value = arg.substr(name.size() + 1);
            }
        }
        if (device) {
            if (value == "phone")
                setIdiom(Idiom::Phone);
            else if (value == "tablet")
                setIdiom(Idiom::Tablet);
            else
                logLine("Unknown device \"%.*s\" (use phone or tablet)", int(value.size()), value.data());
        } else if (version) {
            if (!value.empty())
                systemVersion_ = std::string(value);
            else
                logLine("--system-version needs a version");
        }
    }
}

void Device::resetSharedInstance() {
    holder().reset();
}

void Device::reset() {
    // setIdiom also drops any screen size a window set.
    setIdiom(Idiom::Phone);
    systemVersion_ = kDefaultSystemVersion;
    vendorId_.clear();
    vendorIdFile_.clear();
    orientationUsers_ = 0;
    orientation_ = DeviceOrientation::Portrait;
}

void Device::beginGeneratingDeviceOrientationNotifications() {
    ++orientationUsers_;
}

void Device::endGeneratingDeviceOrientationNotifications() {
    // An end without a matching begin leaves the count at zero instead of making it negative.
    if (orientationUsers_ > 0) --orientationUsers_;
}

void Device::setOrientation(DeviceOrientation o) {
    // Setting the orientation already held posts nothing.
    if (o == orientation_) return;
    orientation_ = o;
    if (isGeneratingDeviceOrientationNotifications())
        NotificationCenter::defaultCenter().post(DeviceOrientationDidChangeNotification, {}, this);
}

}  // namespace tdl
