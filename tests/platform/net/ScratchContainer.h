#pragma once
// A private app container for one test (the user-defaults store lives there),
// removed with its contents at the end.
#include <glib.h>

#include <string>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"

namespace tdl::test {

class ScratchContainer {
  public:
    ScratchContainer() {
        gchar* made = g_dir_make_tmp("tdl-netmisc-XXXXXX", nullptr);
        home_ = made ? made : "";
        g_free(made);
        AppContainer::setHome(home_);
        UserDefaults::resetStandard();
    }
    ~ScratchContainer() {
        UserDefaults::resetStandard();
        if (!home_.empty()) FileManager::remove(home_);
    }
    ScratchContainer(const ScratchContainer&) = delete;
    ScratchContainer& operator=(const ScratchContainer&) = delete;

  private:
    std::string home_;
};

}  // namespace tdl::test
