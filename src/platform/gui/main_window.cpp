/*
 * Builds the GTK window around one WebKit view and ties it to the event loop, the saved geometry
 * and the page's requests. create constructs the object and runs build, which makes the web
 * context, the view and then the window, and ends by loading the start page and showing the
 * window. A service request from the page comes through the bridge to call_service, which parses
 * its arguments and passes them to call_framework_service. Window events keep geometry_ current;
 * save_state writes it and restore_state reads it at the next start.
 */
#include "platform/gui/main_window.h"

#include <string>

#include "common/json.h"
#include "common/json_writer.h"
#include "platform/gui/framework_services.h"
#include "platform/gui/page_script.h"
#include "platform/gui/web_context.h"
#include "platform/update_install.h"
#include "platform/updater.h"

namespace halvorine::platform {
namespace {

constexpr int kDefaultWidth = 1060;
constexpr int kDefaultHeight = 720;
// The minimums serve both as the view's size request and as the lower bound for a restored size: a
// saved width of 300 comes back as 420.
constexpr int kMinimumWidth = 420;
constexpr int kMinimumHeight = 520;
constexpr const char* kStartPage = "app://main/index.html";

// The title bar keeps no height of its own; the buttons float over the page's corner, which the
// page leaves free. Compact buttons, about the page's own icon size, end above the first line of
// text even in the narrow layout, whose header reaches 25 px from the top.
constexpr const char* kWindowCss = R"CSS(
window.halvorine-main > box.titlebar {
  min-height: 0; padding: 0; margin: 0; border: none; background: none; box-shadow: none;
}
headerbar.halvorine-buttons {
  background: none; border: none; box-shadow: none; min-height: 0; padding: 3px 8px;
}
headerbar.halvorine-buttons button.titlebutton {
  min-height: 16px; min-width: 16px; padding: 1px; margin: 0;
}
)CSS";

// The screen keeps its own reference to the provider, so the rules stay in force after the local
// handle is gone. They match only the classes that build puts on the window and the button bar.
void install_css() {
  GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), kWindowCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                            GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The application icon from the page's own files, when the interface ships one.
void set_window_icon(GtkWindow* window, const MainWindowOptions& options) {
  const auto icon = options.serve_page("/icon.png");
  if (!icon || icon->content_type != "image/png") {
    return;
  }
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) {
    return;
  }
  const bool written = gdk_pixbuf_loader_write(
      loader.get(), reinterpret_cast<const guchar*>(icon->body.data()), icon->body.size(), nullptr);
  // The loader has to be closed even after a failed write, so the close stands before the && where
  // `written` cannot skip it.
  const bool loaded = gdk_pixbuf_loader_close(loader.get(), nullptr) && written;
  if (GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr) {
    // The pixbuf belongs to the loader; the window takes its own reference before the loader is
    // released.
    gtk_window_set_icon(window, pixbuf);
  }
}

// True when the rectangle shares some area with a monitor; touching edges do not count. On a
// monitor at 0,0 of 1920 by 1080, a window at x 1900 still shows 20 pixels of its width, while one
// at x 1920 fails the first comparison. Without a display the loop does not run and the answer is
// false.
bool is_on_some_monitor(int x, int y, int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  const int monitors = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < monitors; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    const bool overlaps = x < area.x + area.width && x + width > area.x &&
                          y < area.y + area.height && y + height > area.y;
    if (overlaps) {
      return true;
    }
  }
  return false;
}

}  // namespace

// bridge_ reads options_, which works because options_ is declared before it in the class. The
// lambda keeps a bare `this`, so the object must stay at one address: copying is deleted and
// create returns it behind a pointer.
MainWindow::MainWindow(MainWindowOptions options, std::function<void()> on_close)
    : options_(std::move(options)),
      on_close_(std::move(on_close)),
      bridge_(options_.handle_command, options_.granted_services,
              [this](std::string_view service, std::string_view arguments) {
                return call_service(service, arguments);
              }) {}

// The widget is destroyed in the body, while the members still exist for handlers that the
// destruction may trigger.
MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    gtk_widget_destroy(window_);
  }
}

Result<std::unique_ptr<MainWindow>> MainWindow::create(MainWindowOptions options,
                                                       std::function<void()> on_close) {
  auto window = std::make_unique<MainWindow>(std::move(options), std::move(on_close));
  if (auto built = window->build(); !built) {
    return fail(built.error());
  }
  return window;
}

Status MainWindow::build() {
  // An empty path means the program was not found. That does not stop the window from opening;
  // only restart reports it.
  program_ = running_program().value_or(std::filesystem::path());
  context_ = make_web_context(options_.data_directory, options_.serve_page, bridge_);
  if (!context_) {
    return fail("the web context could not be created");
  }
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  add_page_script(content.get());
  if (options_.automation) {
    add_violation_recorder(content.get());
  }
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), options_.automation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // The context, the content manager and the automation flag can be set only while the view is
  // constructed, so all are passed here and must be ready by now.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                       "user-content-manager", content.get(), "settings",
                                       settings.get(), "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  if (view_ == nullptr) {
    return fail("the web view could not be created");
  }
  // The bridge gets the view before the start page is loaded below, so it is set by the time that
  // page can send a command.
  bridge_.set_main_view(view_);
  // Channels run from 0 to 1, so this is red 0, green 2 and blue 5 on the 0 to 255 scale.
  const GdkRGBA background{0.0, 2.0 / 255.0, 5.0 / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);
  gtk_widget_set_size_request(GTK_WIDGET(view_), kMinimumWidth, kMinimumHeight);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  // on_load_changed calls the callback without checking it, so the handler is connected only when
  // there is one.
  if (options_.on_page_loaded) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  }
  if (options_.automation) {
    // The driver closes the view when its session ends; a page cannot close the window itself.
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  }

  install_css();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (window_ == nullptr) {
    return fail("the main window could not be created");
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), "halvorine-main");
  gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  set_window_icon(GTK_WINDOW(window_), options_);
  // A title bar widget of its own makes GTK replace the window manager's frame; the box is empty,
  // and the style rules take away its height.
  gtk_window_set_titlebar(GTK_WINDOW(window_), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  GtkWidget* buttons = gtk_header_bar_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(buttons), "halvorine-buttons");
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(buttons), TRUE);
  // The empty label takes the place of the title that the header bar would otherwise lay out.
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(buttons), gtk_label_new(""));
  // Names before the colon go to the left end, so all three buttons sit there, close first,
  // whatever layout the desktop prefers.
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(buttons), "close,minimize,maximize:");
  gtk_widget_set_halign(buttons, GTK_ALIGN_START);
  gtk_widget_set_valign(buttons, GTK_ALIGN_START);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
  gtk_container_add(GTK_CONTAINER(window_), overlay);

  // Size, position and state are requested before the window is shown, so it need not open at the
  // defaults and then jump.
  restore_state();
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  webkit_web_view_load_uri(view_, kStartPage);
  gtk_widget_show_all(window_);
  return {};
}

// Sets up a centred window of default size first, then lets the saved state replace it. When no
// state can be read, geometry_ keeps the defaults and no position.
void MainWindow::restore_state() {
  gtk_window_set_default_size(GTK_WINDOW(window_), kDefaultWidth, kDefaultHeight);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  geometry_ = WindowState{};
  geometry_.width = kDefaultWidth;
  geometry_.height = kDefaultHeight;
  const auto saved = read_window_state(options_.data_directory / kWindowStateFileName);
  if (!saved) {
    return;
  }
  geometry_ = *saved;
  geometry_.width = std::max(saved->width, kMinimumWidth);
  geometry_.height = std::max(saved->height, kMinimumHeight);
  gtk_window_set_default_size(GTK_WINDOW(window_), geometry_.width, geometry_.height);
  // A position counts only when both coordinates are present and some monitor still shows part of
  // the window. Otherwise it is dropped and the centring requested above stands, so a window last
  // used on an unplugged monitor does not open out of sight.
  if (geometry_.x && geometry_.y &&
      is_on_some_monitor(*geometry_.x, *geometry_.y, geometry_.width, geometry_.height)) {
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_NONE);
    gtk_window_move(GTK_WINDOW(window_), *geometry_.x, *geometry_.y);
  } else {
    geometry_.x.reset();
    geometry_.y.reset();
  }
  // The normal size is set before this, so that leaving the maximized or fullscreen state has a
  // size to return to.
  if (geometry_.maximized) {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
  if (geometry_.fullscreen) {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  }
}

// Records size and position only in the normal state, so the size to return to survives. Once a
// 1060 by 720 window is flagged as maximized, its 1920 by 1080 is not recorded, and the file gets
// 1060 by 720 with the flag. A hidden window keeps its last values too.
void MainWindow::remember_normal_geometry() {
  if (geometry_.maximized || geometry_.fullscreen || !gtk_widget_get_visible(window_)) {
    return;
  }
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  geometry_.width = width;
  geometry_.height = height;
  geometry_.x = x;
  geometry_.y = y;
}

void MainWindow::save_state() {
  remember_normal_geometry();
  // Losing the window's place is not worth stopping the quit for.
  (void)write_window_state(options_.data_directory / kWindowStateFileName, geometry_);
}

// On success the new program replaces this process, so the save that normally follows the event
// loop is never reached; the state has to be written here first. A missing path or unreadable
// arguments return before anything is written.
Status MainWindow::restart() {
  if (program_.empty()) {
    return fail("cannot find the installed program");
  }
  auto arguments = own_arguments();
  if (!arguments) {
    return fail(arguments.error());
  }
  save_state();
  return exec_program(program_, *arguments);
}

void MainWindow::present() {
  if (window_ != nullptr) {
    gtk_window_present(GTK_WINDOW(window_));
  }
}

// Sends the page a `halvorine:navigate` event with the view's name as its detail. The script puts
// no quotes around the name itself: append_quoted adds them, so a quote inside the name does not
// end the string early. No callback is given, so a script failure goes unreported.
void MainWindow::navigate(std::string_view view) {
  std::string script = "window.dispatchEvent(new CustomEvent('halvorine:navigate', { detail: ";
  json::append_quoted(script, view);
  script += " }));";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// GTK needs the button, root position and time of the press that starts a move, but the page's
// request arrives later through the bridge. on_button_press therefore keeps the latest press;
// before the first one there is nothing to drag from and the call does nothing.
void MainWindow::start_drag() {
  if (!last_press_) {
    return;
  }
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_->button),
                             static_cast<gint>(last_press_->x_root),
                             static_cast<gint>(last_press_->y_root), last_press_->time);
}

// geometry_ is not touched here: the flag changes in on_window_state, once the window's state
// really has.
void MainWindow::toggle_maximize() {
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

void MainWindow::notify(const std::string& title, const std::string& body) {
  if (options_.notifier) {
    options_.notifier->show(title, body);
  }
}

// The bridge's entry into this window. Text that does not parse, and valid JSON of another kind
// such as [] or 5, is refused here, so call_framework_service receives an object.
Result<std::string> MainWindow::call_service(std::string_view service, std::string_view arguments) {
  auto parsed = json::parse(arguments);
  if (!parsed || !parsed->is_object()) {
    return fail("The arguments of " + std::string(service) + " must be a JSON object");
  }
  return call_framework_service(*this, service, *parsed);
}

// closing_ lets the save and the close callback happen once, however many close requests arrive
// before the loop ends.
gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (!window->closing_) {
    window->closing_ = true;
    window->save_state();
    window->on_close_();
  }
  // The process ends with the event loop; the window stays until then.
  return TRUE;
}

// Runs as the window moves or changes size. FALSE lets GTK's own handling of the event go on.
gboolean MainWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<MainWindow*>(self)->remember_normal_geometry();
  return FALSE;
}

// new_window_state is a set of bits, so each flag is tested by itself. The two results decide
// whether remember_normal_geometry may record anything.
gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->geometry_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  window->geometry_.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// Only notes the press for start_drag. FALSE passes it on to the web view; TRUE would keep clicks
// from the page.
gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  static_cast<MainWindow*>(self)->last_press_ =
      Press{event->button, event->time, event->x_root, event->y_root};
  return FALSE;
}

// FALSE leaves a decision to WebKit's default, while TRUE says it was settled here. Responses and
// navigations to the application's own pages take the default; other navigations and requests for
// a new window reach the ignore at the end.
gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && is_app_page(uri)) {
      return FALSE;
    }
    // A web, mail or telephone link the user clicks opens in its default handler instead.
    if (uri != nullptr &&
        webkit_navigation_action_get_navigation_type(action) ==
            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action) && may_open_externally(uri)) {
      // The launch does not settle the decision: control still falls through to the ignore, so the
      // link opens outside while the view stays on its page.
      g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // Nothing leaves the application's own origin, and no other window opens.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Loading the start page again makes WebKit start a new web process. The page begins afresh,
// without the state it had.
void MainWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                           gpointer) {
  webkit_web_view_load_uri(view, kStartPage);
}

// on_delete uses neither the widget nor the event, so null stands in for both, and a driver's
// close takes the same path as the user's.
void MainWindow::on_view_close(WebKitWebView*, gpointer self) {
  on_delete(nullptr, nullptr, self);
}

void MainWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_FINISHED) {
    return;
  }
  // Disconnecting before the call makes the callback run for the first finished load only, not
  // again after a reload or a restarted web process. Function and data must both match those given
  // to g_signal_connect.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), self);
  static_cast<MainWindow*>(self)->options_.on_page_loaded();
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                       gpointer self) {
  std::unique_ptr<WebKitApplicationInfo, decltype(&webkit_application_info_unref)> info(
      webkit_application_info_new(), webkit_application_info_unref);
  webkit_application_info_set_name(info.get(), "halvorine");
  webkit_automation_session_set_application_info(session, info.get());
  // The driver asks for a view and gets the window's existing one, which build marked as
  // controlled by automation, so no second view is made. The plus sign turns the lambda into the
  // plain function pointer that G_CALLBACK can cast.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer window) -> WebKitWebView* {
                     return static_cast<MainWindow*>(window)->view_;
                   }),
                   self);
}

}  // namespace halvorine::platform
