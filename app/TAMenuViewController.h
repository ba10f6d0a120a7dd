#pragma once
// The side-drawer menu: one per process, reached through sharedInstance.
#include <memory>

#include "platform/ui/ViewController.h"

namespace tdl {

class TAMenuViewController : public ViewController {
public:
    static std::shared_ptr<TAMenuViewController> sharedInstance();
    // Tests: the next sharedInstance() makes a fresh menu.
    static void resetSharedInstance();
    const char* className() const override { return "TAMenuViewController"; }
};

}  // namespace tdl
