#pragma once
// The device the program behaves as: phone or tablet, its model name, screen
// size and system version, and the vendor identifier (a UUID made once and
// kept in the app container).
#include <string>

#include "platform/foundation/Geometry.h"

namespace tdl {

enum class Idiom { Phone, Tablet };

class Device {
public:
    static Device& current();

    Idiom idiom() const { return idiom_; }
    bool isTablet() const { return idiom_ == Idiom::Tablet; }
    std::string model() const;           // "iPhone" / "iPad"
    std::string systemVersion() const { return systemVersion_; }
    Size screenSize() const;             // portrait: phone 320 x 480, tablet 768 x 1024
    std::string identifierForVendor();   // read from / made in the container (upper case)
    static std::string vendorIdPath();   // home/Library/device-id

    void setIdiom(Idiom i) { idiom_ = i; }
    void setSystemVersion(std::string v) { systemVersion_ = std::move(v); }
    // Parses --device phone|tablet and --system-version X (also --name=value);
    // unknown options are left alone.
    void configureFromArguments(int argc, char** argv);
    // Tests: back to a phone with the default system version, identifier re-read.
    void reset();

private:
    Idiom idiom_ = Idiom::Phone;
    std::string systemVersion_ = "6.1";
    std::string vendorId_;
    std::string vendorIdFile_;  // the file vendorId_ came from (the container may change)
};

}  // namespace tdl
