#pragma once
// A fresh folder for one test under the system's temporary folder, removed
// with everything in it at the end. Made as a Container (the default) it also
// holds the program's container for the test: the container is home() inside
// it, and the preferences store starts empty and is dropped again at the end.
// The container keeps pointing at the removed folder afterwards, so that
// nothing a late tear-down writes can land in the user's real container.
//
// Header only: the foundation's tests use it without the rest of the layer.
#include <glib.h>

#include <string>
#include <string_view>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"

namespace tdl {

class TemporaryContainer {
  public:
    enum Kind { Container, Folder };

    explicit TemporaryContainer(Kind kind = Container) : kind_(kind) {
        gchar* made = g_dir_make_tmp("tdl-test-XXXXXX", nullptr);
        path_ = made ? made : "";
        g_free(made);
        if (kind_ == Container && !path_.empty()) {
            AppContainer::setHome(home());
            UserDefaults::resetSharedInstance();
        }
    }
    ~TemporaryContainer() {
        if (kind_ == Container) UserDefaults::resetSharedInstance();
        if (!path_.empty()) FileManager::remove(path_);
    }
    TemporaryContainer(const TemporaryContainer&) = delete;
    TemporaryContainer& operator=(const TemporaryContainer&) = delete;

    // The folder; empty when it could not be made.
    const std::string& path() const { return path_; }
    // The container inside it (made as a Container: the program's home now).
    std::string home() const { return *this / "home"; }
    std::string operator/(std::string_view name) const { return FileManager::join(path_, name); }

  private:
    Kind kind_;
    std::string path_;
};

}  // namespace tdl
