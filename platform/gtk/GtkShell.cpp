#include "platform/gtk/GtkShell.h"

#include <cstdlib>
#include <optional>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gtk/RendererChoice.h"
#include "platform/gtk/ViewBox.h"
#include "platform/gtk/ViewMirror.h"
#include "platform/media/DocumentPreview.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace tdl {

namespace {

GtkShell* g_current = nullptr;

// The native widgets drawn the way the model sizes them: no padding or
// minimum sizes of the desktop theme, flat custom buttons.
constexpr const char* kStyle = R"css(
button.tdl-button { padding: 0; margin: 0; min-width: 0; min-height: 0; border: none; border-radius: 0;
                    background: none; box-shadow: none; outline: none; }
button.tdl-button:disabled { opacity: 1; filter: none; }
button.tdl-button.tdl-rounded { background: #ffffff; border: 1px solid #a9afb8; border-radius: 8px; }
button.tdl-button.tdl-rounded:active { background: #2f7ad8; }
entry.tdl-entry { min-height: 0; min-width: 0; padding: 0 4px; }
entry.tdl-entry.tdl-plain { border: none; background: none; box-shadow: none; outline: none; }
label.tdl-label { padding: 0; margin: 0; min-width: 0; min-height: 0; }
progressbar.tdl-progress { min-width: 0; }
progressbar.tdl-progress trough, progressbar.tdl-progress progress { min-height: 4px; min-width: 0; }
scale { min-width: 0; padding: 0 4px; }
spinner.tdl-white { color: #ffffff; }
)css";

struct RunState {
    GtkShell::Options options;
    GtkShell::ActivateFn onActivate;
    std::unique_ptr<GtkShell> shell;
};

// TARSKDL_SCREENSHOT=<file.png>: the program draws its first screen into the
// file once that screen is complete and the window has drawn it at its full
// size (its decorations settled), then ends, so that the real program can be
// checked under a virtual display, however long a loaded machine takes.
void scheduleScreenshot(GtkShell& shell, std::function<bool()> complete) {
    const char* file = std::getenv("TARSKDL_SCREENSHOT");
    if (!file || !*file) return;
    struct Request {
        GtkShell* shell;
        std::string path;
        std::function<bool()> complete;
        bool ready = false;  // at the previous frame's start
    };
    // Ticks come at the start of each frame the window draws: once a tick has
    // found the screen complete and at its size, the frame that followed drew it.
    gtk_widget_add_tick_callback(
        shell.screen(),
        [](GtkWidget* screen, GdkFrameClock*, gpointer data) -> gboolean {
            auto* request = static_cast<Request*>(data);
            GtkShell& shell = *request->shell;
            if (!request->ready) {
                request->ready = gtk_widget_get_width(screen) == int(shell.screenSize().width) &&
                                 gtk_widget_get_height(screen) == int(shell.screenSize().height) &&
                                 (!request->complete || request->complete());
                return G_SOURCE_CONTINUE;
            }
            performAfter(0, [&shell, path = request->path] {
                if (!shell.saveScreenshot(path)) logLine("Could not write the screenshot %s", path.c_str());
                gtk_window_close(shell.window());  // as the user would: the program ends its own way
            });
            return G_SOURCE_REMOVE;
        },
        new Request{&shell, file, std::move(complete)},
        [](gpointer data) { delete static_cast<Request*>(data); });
}

void activate(GtkApplication* app, RunState& state) {
    if (!state.shell) {
        state.shell = std::make_unique<GtkShell>(app, state.options.title);
        if (state.onActivate) state.onActivate(*state.shell);
        state.shell->flush();
        scheduleScreenshot(*state.shell, state.options.firstScreenComplete);
    }
    gtk_window_present(state.shell->window());
}

}  // namespace

int GtkShell::run(int argc, char** argv, const Options& options, ActivateFn onActivate) {
    RunState state{options, std::move(onActivate), nullptr};
    GtkApplication* app = gtk_application_new(options.applicationId.c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(
        app, "activate",
        G_CALLBACK(+[](GtkApplication* a, gpointer d) { activate(a, *static_cast<RunState*>(d)); }), &state);
    // Only the program's name: GApplication would take the rest as files to open.
    char* programOnly[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    int status = g_application_run(G_APPLICATION(app), argc > 0 ? 1 : 0, programOnly);
    state.shell.reset();
    g_object_unref(app);
    return status;
}

GtkShell::GtkShell(GtkApplication* app, const std::string& title) : app_(app) {
    if (!gtk_is_initialized()) gtk_init();
    RendererChoice::applyTo(gdk_display_get_default());
    installStyle();
    window_ = GTK_WINDOW(app_ ? gtk_application_window_new(app_) : gtk_window_new());
    g_object_ref(window_);  // kept until the destructor, even once the user closed it
    gtk_window_set_title(window_, title.c_str());
    gtk_window_set_resizable(window_, TRUE);

    screen_ = ViewBox::create();
    gtk_widget_set_size_request(screen_, int(MinimumScreenSize.width), int(MinimumScreenSize.height));
    ViewBox::setResizeHandler(screen_, [this](Size s) { screenAllocated(s); });
    BoxAppearance black;
    black.background = Color::black();
    black.clips = true;
    ViewBox::setAppearance(screen_, black);
    gtk_window_set_child(window_, screen_);

    // The desktop's own title bar, with the program's name; network activity
    // turns at its end, as GTK applications show it.
    headerBar_ = gtk_header_bar_new();
    activitySpinner_ = gtk_spinner_new();
    gtk_accessible_update_property(GTK_ACCESSIBLE(activitySpinner_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Network activity", -1);
    gtk_widget_set_visible(activitySpinner_, FALSE);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(headerBar_), activitySpinner_);
    gtk_window_set_titlebar(window_, headerBar_);

    mirror_ = std::make_unique<ViewMirror>(screen_);
    // Controllers may turn the interface themselves (a player going landscape).
    mirror_->setBeforeUpdate([this] { resizeScreen(); });
    // Closed by the user (or the program ending). The widgets stay referenced
    // here, so a late model change is harmless; it is just not shown.
    g_signal_connect(
        window_, "unrealize",
        G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<GtkShell*>(data)->closed_ = true; }), this);

    g_signal_connect(window_, "notify::is-active", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                         static_cast<GtkShell*>(data)->updateIdleInhibitor();
                     }),
                     this);

    // Turning the device: Ctrl+arrows.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_GLOBAL);
    struct Turn {
        const char* accel;
        InterfaceOrientation orientation;
    };
    static constexpr Turn turns[] = {{"<Control>Left", InterfaceOrientation::LandscapeRight},
                                     {"<Control>Right", InterfaceOrientation::LandscapeLeft},
                                     {"<Control>Up", InterfaceOrientation::Portrait}};
    for (const Turn& t : turns) {
        GtkShortcutFunc fn = +[](GtkWidget*, GVariant*, gpointer data) -> gboolean {
            auto* turn = static_cast<const Turn*>(data);
            if (g_current) g_current->rotate(turn->orientation);
            return TRUE;
        };
        GtkShortcutAction* action = gtk_callback_action_new(fn, const_cast<Turn*>(&t), nullptr);
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(keys),
            gtk_shortcut_new(gtk_shortcut_trigger_parse_string(t.accel), action));
    }
    gtk_widget_add_controller(GTK_WIDGET(window_), keys);

    Application& application = Application::shared();
    application.setOpenURLHandler(&GtkShell::openWithDesktop);
    application.setSchemeHandlerQuery([](const std::string& scheme) {
        GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
        if (handler) g_object_unref(handler);
        return handler != nullptr;
    });
    DocumentPreview::setViewer(&GtkShell::openDocumentWithDesktop);
    application.addChangeObserver(this, [this] { applicationChanged(); });

    g_current = this;
    resizeScreen();
    applicationChanged();
    gtk_window_present(window_);
}

GtkShell::~GtkShell() {
    if (g_current == this) g_current = nullptr;
    ViewBox::setResizeHandler(screen_, {});
    if (resizeSource_) g_source_remove(resizeSource_);
    Application& application = Application::shared();
    application.removeChangeObserver(this);
    application.setOpenURLHandler({});
    application.setSchemeHandlerQuery({});
    DocumentPreview::setViewer({});
    if (inhibitCookie_ && app_) gtk_application_uninhibit(app_, inhibitCookie_);
    g_signal_handlers_disconnect_matched(window_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    mirror_.reset();
    if (!closed_) gtk_window_destroy(window_);
    g_object_unref(window_);
}

GtkShell* GtkShell::current() {
    return g_current;
}

void GtkShell::present() {
    if (!closed_) gtk_window_present(window_);
}

void GtkShell::installStyle() {
    static GdkDisplay* styled = nullptr;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || display == styled) return;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kStyle, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    styled = display;
}

Size GtkShell::screenSize() const {
    Size s = Device::current().screenSize();
    if (isLandscape(statusBarOrientation())) std::swap(s.width, s.height);
    return s;
}

// The window takes the model's screen size: at the start, and when the
// interface turns (the model's size otherwise comes from the window).
void GtkShell::resizeScreen() {
    Size s = screenSize();
    if (s == shownSize_) return;
    shownSize_ = s;
    requestWindowSize();
    ViewBox::setNaturalSize(screen_, s);
}

// The window's size counts its title bar and the decorations the desktop's
// theme draws around it (borders, shadows); the screen gets the rest.
void GtkShell::requestWindowSize() {
    int titleBar = 0;
    gtk_widget_measure(headerBar_, GTK_ORIENTATION_VERTICAL, -1, nullptr, &titleBar, nullptr, nullptr);
    gtk_window_set_default_size(window_, static_cast<int>(shownSize_.width + decorations_.width),
                                static_cast<int>(shownSize_.height + decorations_.height) + titleBar);
}

// Inside GTK's layout: the model follows from an idle callback.
void GtkShell::screenAllocated(Size size) {
    if (closed_ || size.width <= 0 || size.height <= 0) return;
    if (size == shownSize_) {
        measuringDecorations_ = false;
        return;
    }
    allocatedSize_ = size;
    if (!resizeSource_) resizeSource_ = g_idle_add(&GtkShell::applyAllocatedSize, this);
}

gboolean GtkShell::applyAllocatedSize(gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    self->resizeSource_ = 0;
    if (self->closed_ || self->allocatedSize_ == self->shownSize_) return G_SOURCE_REMOVE;
    // The first size the screen gets shows what the decorations take: the
    // window asks for that much more, and the screen keeps the device's size.
    if (self->measuringDecorations_) {
        self->measuringDecorations_ = false;
        self->decorations_.width += self->shownSize_.width - self->allocatedSize_.width;
        self->decorations_.height += self->shownSize_.height - self->allocatedSize_.height;
        self->requestWindowSize();
        return G_SOURCE_REMOVE;
    }
    Application::shared().setScreenSize(self->allocatedSize_);
    self->resizeScreen();
    self->flush();
    return G_SOURCE_REMOVE;
}

void GtkShell::rotate(InterfaceOrientation orientation) {
    if (closed_) return;
    // The device turns first (its numbers match the interface's); the interface follows if its controllers
    // agree.
    Device::current().setOrientation(static_cast<DeviceOrientation>(orientation));
    for (Window* w : std::vector<Window*>(Application::shared().windows()))
        ViewController::rotateWindow(*w, orientation);
    resizeScreen();
    flush();
}

void GtkShell::applicationChanged() {
    if (closed_) return;
    updateChrome();
    resizeScreen();
    mirror_->setNeedsUpdate();  // windows may have come or gone
    updateIdleInhibitor();
}

// The program keeps the desktop awake only while its window is the one in front.
void GtkShell::updateIdleInhibitor() {
    const bool keepAwake =
        !closed_ && Application::shared().isIdleTimerDisabled() && gtk_window_is_active(window_);
    if (app_) {
        if (keepAwake && !inhibitCookie_)
            inhibitCookie_ =
                gtk_application_inhibit(app_, window_, GTK_APPLICATION_INHIBIT_IDLE, kInhibitReason);
        else if (!keepAwake && inhibitCookie_) {
            gtk_application_uninhibit(app_, inhibitCookie_);
            inhibitCookie_ = 0;
        }
    } else {
        inhibitedWithoutApp_ = keepAwake;
    }
}

// The status bar's hiding and style are the desktop's business: nothing here follows them.
void GtkShell::updateChrome() {
    const Application& a = Application::shared();
    gtk_spinner_set_spinning(GTK_SPINNER(activitySpinner_), a.isNetworkActivityIndicatorVisible());
    gtk_widget_set_visible(activitySpinner_, a.isNetworkActivityIndicatorVisible());
}

void GtkShell::flush() {
    if (closed_) return;
    mirror_->flush();
}

bool GtkShell::openWithDesktop(const std::string& url) {
    const char* scheme = g_uri_peek_scheme(url.c_str());
    if (!scheme) return false;
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme);
    if (!handler) {
        logLine("No program on this desktop opens %s addresses", scheme);
        return false;
    }
    g_object_unref(handler);
    std::string* copy = new std::string(url);
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> what(static_cast<std::string*>(data));
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                logLine("Could not open %s: %s", what->c_str(), error->message);
                g_error_free(error);
            }
        },
        copy);
    return true;
}

bool GtkShell::openDocumentWithDesktop(const std::string& path) {
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return false;
    gboolean uncertain = FALSE;
    char* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    GAppInfo* viewer = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    g_free(type);
    if (!viewer) {
        logLine("No program on this desktop shows %s", path.c_str());
        return false;
    }
    g_object_unref(viewer);
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    bool ok = openWithDesktop(uri);
    g_free(uri);
    return ok;
}

bool GtkShell::saveScreenshot(const std::string& path) {
    if (closed_) return false;
    flush();
    GdkTexture* texture = renderWidgetToTexture(screen_);
    if (!texture) return false;
    bool ok = gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    return ok;
}

GdkTexture* renderWidgetToTexture(GtkWidget* widget) {
    int w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget);
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (w <= 0 || h <= 0 || !renderer) return nullptr;
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), w, h);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) return nullptr;
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    return texture;
}

}  // namespace tdl
