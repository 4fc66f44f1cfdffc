// The tray over the desktop's StatusNotifier protocol (libayatana-appindicator): the menu is
// published on the session bus as com.canonical.dbusmenu, which panels and tests read.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/glib_handles.h"
#include "platform/gui/tray_indicator.h"

namespace halvorine::platform {
namespace {

// Serves both as the indicator's id and as the name of the icon's folder under the runtime
// directory.
constexpr const char* kIndicatorId = "halvorine";

// The indicator takes its icon from a file: the drawn ring goes into the user's runtime folder.
std::string write_icon_file(const TrayIcon& icon) {
  // The pixbuf borrows the pixels without copying them, so the icon must outlive it, as it does
  // within this call. Rows are four bytes per pixel without padding: a width of 22 gives a stride
  // of 88.
  const GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB,
                                                              TRUE, 8, icon.width, icon.height,
                                                              icon.width * 4, nullptr, nullptr));
  const std::filesystem::path folder =
      std::filesystem::path(g_get_user_runtime_dir()) / kIndicatorId;
  // Folder errors are not handled one by one: if the folder cannot be used, the save below fails
  // and decides the result.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
  // One file, written anew at every start: the process ends without running destructors.
  const std::string path = (folder / "tray.png").string();
  // An empty path tells the constructor to use a stock icon, so a failed write costs the picture
  // and not the tray.
  if (!pixbuf || !gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", nullptr, nullptr)) {
    return {};
  }
  return path;
}

// Ties the GTK menu, the indicator that publishes it and the data of the click handlers to one
// lifetime. Handlers hold the address of this object, so it must stay where it was built.
class IndicatorTray final : public TrayMenu {
 public:
  IndicatorTray(std::string_view title, std::span<const TrayMenuEntry> entries,
                const TrayIcon& icon, TrayChoice on_choice)
      : on_choice_(std::move(on_choice)) {
    GtkWidget* menu = gtk_menu_new();
    // A new menu has a floating reference. Sinking it makes it a full reference that menu_ owns
    // and releases.
    menu_.reset(GTK_MENU(g_object_ref_sink(menu)));
    for (const auto& entry : entries) {
      add_entry(entry);
    }
    // GTK widgets start hidden, so the entries added above need this to become visible in the
    // menu.
    gtk_widget_show_all(menu);
    icon_path_ = write_icon_file(icon);
    // With no icon file, a name from the icon theme is passed in place of a path.
    indicator_.reset(app_indicator_new(
        kIndicatorId, icon_path_.empty() ? "dialog-information" : icon_path_.c_str(),
        APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    // Panels show the title; without one they fall back to the lower-case id.
    app_indicator_set_title(indicator_.get(), std::string(title).c_str());
    app_indicator_set_menu(indicator_.get(), menu_.get());
    // A new indicator is passive. It is made active last, when title and menu are already set.
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  }

  // A constructor cannot return a failure, so make_system_tray asks here before handing the object
  // out.
  bool built() const { return indicator_ != nullptr; }

  // An unknown id is ignored without an error, here and in set_enabled.
  void set_text(std::string_view id, const std::string& text) override {
    if (GtkWidget* item = find(id)) {
      gtk_menu_item_set_label(GTK_MENU_ITEM(item), text.c_str());
    }
  }

  void set_enabled(std::string_view id, bool enabled) override {
    if (GtkWidget* item = find(id)) {
      gtk_widget_set_sensitive(item, enabled ? TRUE : FALSE);
    }
  }

 private:
  // What one click handler needs, passed to GTK as a raw pointer.
  struct Choice {
    IndicatorTray* tray;
    std::string id;
  };

  void add_entry(const TrayMenuEntry& entry) {
    if (entry.separator) {
      // Separators are not entered in items_, so later updates by id cannot reach them.
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), gtk_separator_menu_item_new());
      return;
    }
    const std::string text(entry.text);
    GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
    gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
    // Each Choice is allocated on its own because the handler keeps its address: when the vector
    // grows it moves the owning pointers, not the objects.
    auto& choice =
        choices_.emplace_back(std::make_unique<Choice>(Choice{this, std::string(entry.id)}));
    // A GTK signal handler: nothing may unwind into GLib.
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                       auto* chosen = static_cast<Choice*>(data);
                       try {
                         chosen->tray->on_choice_(chosen->id);
                       } catch (...) {
                       }
                     }),
                     choice.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), item);
    // With a repeated id, emplace keeps the first item, so later updates change that one, while
    // each item still reports its own clicks.
    items_.emplace(std::string(entry.id), item);
  }

  GtkWidget* find(std::string_view id) const {
    const auto found = items_.find(std::string(id));
    return found == items_.end() ? nullptr : found->second;
  }

  TrayChoice on_choice_;
  GObjectPtr<GtkMenu> menu_;
  GObjectPtr<AppIndicator> indicator_;
  std::string icon_path_;
  // Keeps the handlers' data alive as long as the tray; nothing is removed before then.
  std::vector<std::unique_ptr<Choice>> choices_;
  std::map<std::string, GtkWidget*> items_;  // owned by the menu
};

}  // namespace

std::unique_ptr<TrayMenu> make_system_tray(std::string_view title,
                                           std::span<const TrayMenuEntry> entries,
                                           const TrayIcon& icon, TrayChoice on_choice) {
  // Built on the heap so that its address stays fixed when ownership passes to the caller.
  auto tray = std::make_unique<IndicatorTray>(title, entries, icon, std::move(on_choice));
  if (!tray->built()) {
    return nullptr;
  }
  return tray;
}

}  // namespace halvorine::platform
