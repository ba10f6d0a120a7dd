#pragma once
// The in-app browser screen: one per process, reached through sharedInstance.
#include <memory>

#include "platform/ui/ViewController.h"

namespace tdl {

class siteView : public ViewController {
public:
    static std::shared_ptr<siteView> sharedInstance();
    // Tests: the next sharedInstance() makes a fresh screen.
    static void resetSharedInstance();
    const char* className() const override { return "siteView"; }
};

}  // namespace tdl
