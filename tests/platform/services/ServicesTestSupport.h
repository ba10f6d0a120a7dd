/*
 * Gives each service test a fresh fixture. SetUp takes a temporary home, points resources at an
 * empty folder, reloads configuration, clears shared instances, then builds a key window with a
 * root view controller. TearDown undoes this in reverse and unsets the resources. resetServices
 * restarts only the five service singletons so that a test can start a service again with its
 * configuration kept. logOf and count let tests check how often something was written to stderr.
 */
#pragma once
// A fresh container, configuration and key window for each service test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/AdMediation.h"
#include "platform/services/Analytics.h"
#include "platform/services/BetaTesting.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/InterstitialService.h"
#include "platform/testing/TemporaryContainer.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace tdl::testing {

class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = container_.home();
        // An empty resources folder: every configuration value starts unset.
        AppContainer::setResources(home_ + "/no-resources");
        // Must follow setResources, so that the reload reads the empty folder rather than whatever
        // the previous test set.
        Config::reload();
        // Runs before the window is made, so no singleton left by an earlier test is attached to
        // it.
        SharedInstances::resetAll();
        window = std::make_shared<Window>();
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        SharedInstances::resetAll();
        window.reset();
        root.reset();
        // The second reset, after the window and controller are released, clears anything set
        // while they were being released.
        SharedInstances::resetAll();
        // The empty path leaves no resources folder for the next test to inherit.
        AppContainer::setResources("");
    }
    // Narrower than SharedInstances::resetAll: configuration and the window stay as they are, and
    // only these services start over.
    static void resetServices() {
        InterstitialService::resetSharedInstance();
        CrashReporter::resetSharedInstance();
        Analytics::resetSharedInstance();
        AdMediation::resetSharedInstance();
        BetaTesting::resetSharedInstance();
    }
    // Everything the program writes to the log while fn runs.
    static std::string logOf(const std::function<void()>& fn) {
        ::testing::internal::CaptureStderr();
        fn();
        // Returns everything written to stderr since CaptureStderr, which ends the capture.
        return ::testing::internal::GetCapturedStderr();
    }
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        // Each search resumes one character past the last match, so overlapping matches count:
        // "aa" in "aaa" is found at 0 and at 1, giving 2.
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

    // Declared first, so the temporary home exists before SetUp reads it.
    TemporaryContainer container_;
    std::string home_;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

}  // namespace tdl::testing
