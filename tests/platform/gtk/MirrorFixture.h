#pragma once
// A real GTK window (under Xvfb) showing one application window through the
// mirror, and helpers to wait for GTK's layout and to read widgets back.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gtk/GtkShell.h"
#include "platform/gtk/ViewMirror.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace tdl::testing {

class MirrorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
        Application::resetSharedInstance();
        Device::resetSharedInstance();
        setStatusBarOrientation(InterfaceOrientation::Portrait);
        shell = std::make_unique<GtkShell>();
        window = std::make_shared<Window>();
        window->setBackgroundColor(Color::white());
        window->makeKeyAndVisible();
        ASSERT_TRUE(settle());
    }

    void TearDown() override {
        window.reset();
        shell.reset();
        Application::resetSharedInstance();
        setStatusBarOrientation(InterfaceOrientation::Portrait);
        RunLoop::drain();
    }

    ViewMirror& mirror() { return shell->mirror(); }

    // Applies the model's changes and lets GTK lay the window out at the screen's size.
    bool settle() {
        shell->flush();
        bool ok = RunLoop::runUntil(
            [&] {
                return gtk_widget_get_width(shell->screen()) == int(shell->screenSize().width) &&
                       gtk_widget_get_height(shell->screen()) == int(shell->screenSize().height);
            },
            10);
        RunLoop::runFor(0.05);
        return ok;
    }

    // Waits until cond holds, updating and laying out meanwhile.
    bool waitFor(const std::function<bool()>& cond, double seconds = 10) {
        shell->flush();
        return RunLoop::runUntil(
            [&] {
                shell->flush();
                return cond();
            },
            seconds);
    }

    // Where a view's box is on the screen, as GTK laid it out.
    Rect screenRectOf(const View& view) {
        GtkWidget* box = mirror().widgetForView(&view);
        if (!box) return {};
        graphene_rect_t r;
        if (!gtk_widget_compute_bounds(box, shell->screen(), &r)) return {};
        return Rect(r.origin.x, r.origin.y, r.size.width, r.size.height);
    }

    // Texts of every visible GtkLabel under widget, in tree order.
    static void collectLabels(GtkWidget* widget, std::vector<std::string>& out) {
        if (!gtk_widget_get_visible(widget)) return;
        if (GTK_IS_LABEL(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
        for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
            collectLabels(c, out);
    }
    std::vector<std::string> visibleLabels() {
        std::vector<std::string> out;
        collectLabels(shell->screen(), out);
        return out;
    }

    std::unique_ptr<GtkShell> shell;
    std::shared_ptr<Window> window;
};

}  // namespace tdl::testing
