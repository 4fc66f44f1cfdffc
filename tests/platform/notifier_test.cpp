/*
 * Checks that showing a notification does not hang without a server, and that body text is escaped
 * to suit the server's capabilities. For the second part FakeNotificationServer takes the
 * notification name on the session bus, serves calls on its own thread and main context, and
 * records each summary and body. That part runs in a child process, which compares the record and
 * reports through its exit code.
 */
#include "platform/notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/glib_handles.h"

namespace halvorine::platform {
namespace {

using namespace std::chrono_literals;

// Long enough for any machine; only a hang exceeds it.
constexpr auto kHangLimit = 20s;

// Shows on another thread so that a hang fails the test instead of blocking it.
bool shows_without_hanging(std::shared_ptr<Notifier> notifier, std::string title,
                           std::string body) {
  // The detached thread may outlive this function when show() hangs, so it shares ownership of the
  // promise and the notifier and holds its own copies of the texts. A future from std::async would
  // not do: its destructor waits for the task.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([notifier, done, title = std::move(title), body = std::move(body)] {
    notifier->show(title, body);
    done->set_value();
  }).detach();
  if (finished.wait_for(kHangLimit) != std::future_status::ready) {
    ADD_FAILURE() << "showing a notification hangs";
    return false;
  }
  return true;
}

TEST(SystemNotifier, WithoutANotificationServerShowingFailsQuietly) {
  std::shared_ptr<Notifier> notifier = make_system_notifier("Halvorine");
  ASSERT_NE(notifier, nullptr);
  // Inside the test session there is a bus but no server; a second attempt behaves the same.
  EXPECT_TRUE(shows_without_hanging(notifier, "Halvorine", "Tea is ready"));
  EXPECT_TRUE(shows_without_hanging(notifier, "Halvorine", "Tea is ready"));
}

// A notification server on the session bus that records what it is asked to show.
class FakeNotificationServer {
 public:
  struct Shown {
    std::string summary;
    std::string body;
  };

  // Sets up in a fixed order: bus connection, interface description, object registration, serving
  // thread and finally the name. A step that fails leaves its message in failure_ and returns, and
  // the destructor releases only what was reached.
  FakeNotificationServer()
      : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    GError* raw_error = nullptr;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    if (!address) {
      failure_ = take_message(raw_error);
      return;
    }
    // A connection of its own instead of GLib's shared one, so the destructor can close it without
    // touching what other code in the same process uses.
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    if (!connection_) {
      failure_ = take_message(raw_error);
      return;
    }
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, &raw_error);
    if (node_ == nullptr) {
      failure_ = take_message(raw_error);
      return;
    }
    // Method calls are served on the context that is current while registering.
    g_main_context_push_thread_default(context_);
    static const GDBusInterfaceVTable vtable = {
        &FakeNotificationServer::on_method_call, nullptr, nullptr, {}};
    registration_ =
        g_dbus_connection_register_object(connection_.get(), "/org/freedesktop/Notifications",
                                          node_->interfaces[0], &vtable, this, nullptr, &raw_error);
    g_main_context_pop_thread_default(context_);
    if (registration_ == 0) {
      failure_ = take_message(raw_error);
      return;
    }
    serving_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    // The name is claimed only now, when the object is registered and the loop thread started, so
    // that a client finding the name gets its calls answered.
    GVariant* owned = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw_error);
    if (owned == nullptr) {
      failure_ = take_message(raw_error);
      return;
    }
    guint32 reply = 0;
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
    // 1 means this connection became the owner. Since queueing is ruled out, a name held by
    // another server gives a different reply instead of a place in line.
    if (reply != 1) {
      failure_ = "the notification name is taken";
    }
  }

  ~FakeNotificationServer() {
    // Calls are cut off first, then the loop is stopped and the thread joined; loop and context
    // are released last because the thread uses both until it ends.
    if (registration_ != 0) {
      g_dbus_connection_unregister_object(connection_.get(), registration_);
    }
    if (connection_) {
      g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }
    g_main_loop_quit(loop_);
    if (serving_.joinable()) {
      serving_.join();
    }
    if (node_ != nullptr) {
      g_dbus_node_info_unref(node_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // GDBus and the serving thread both hold a raw pointer to this object, so it must stay where it
  // was built.
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  const std::string& failure() const { return failure_; }

  void set_capabilities(std::vector<std::string> capabilities) {
    std::lock_guard lock(mutex_);
    capabilities_ = std::move(capabilities);
  }

  std::vector<Shown> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  struct GFree {
    void operator()(gchar* text) const { g_free(text); }
  };
  using GCharPtr = std::unique_ptr<gchar, GFree>;

  static constexpr const char* kName = "org.freedesktop.Notifications";
  static constexpr const char* kIntrospection = R"(
    <node>
      <interface name="org.freedesktop.Notifications">
        <method name="GetCapabilities"><arg type="as" direction="out"/></method>
        <method name="Notify">
          <arg type="s" direction="in"/><arg type="u" direction="in"/>
          <arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="s" direction="in"/><arg type="as" direction="in"/>
          <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
          <arg type="u" direction="out"/>
        </method>
        <method name="CloseNotification"><arg type="u" direction="in"/></method>
        <method name="GetServerInformation">
          <arg type="s" direction="out"/><arg type="s" direction="out"/>
          <arg type="s" direction="out"/><arg type="s" direction="out"/>
        </method>
      </interface>
    </node>)";

  // Takes ownership of the error; the text is copied into the returned string before the error is
  // freed.
  static std::string take_message(GError* raw_error) {
    const GErrorPtr error(raw_error);
    return error ? error->message : "unknown error";
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer user_data) {
    auto& server = *static_cast<FakeNotificationServer*>(user_data);
    const std::string name = method;
    std::lock_guard lock(server.mutex_);
    if (name == "GetCapabilities") {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
      for (const auto& capability : server.capabilities_) {
        g_variant_builder_add(&list, "s", capability.c_str());
      }
      // g_variant_new consumes the builder, so it needs no clearing. Because the builder was given
      // its type, an empty capability list is still a valid array.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
    } else if (name == "Notify") {
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      // Notify's arguments count from 0: application name, replaced id, icon, summary, body. "&s"
      // lends pointers into parameters, so the texts are copied into shown_ before the handler
      // returns.
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      server.shown_.push_back({summary, body});
      // The count after adding serves as the id: the first notification gets 1, so 0, which is no
      // valid id, is not handed out.
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u)", static_cast<guint32>(server.shown_.size())));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GMainContext* context_;
  GMainLoop* loop_;
  GObjectPtr<GDBusConnection> connection_;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
  std::thread serving_;
  std::string failure_;

  std::mutex mutex_;
  std::vector<std::string> capabilities_;
  std::vector<Shown> shown_;
};

// Runs in a fresh process: libnotify keeps its connection to the first server it met for the
// life of the process. Exits 0 when the server saw what it should.
[[noreturn]] void show_to_fake_server_and_exit() {
  FakeNotificationServer server;
  if (!server.failure().empty()) {
    std::fprintf(stderr, "fake server: %s\n", server.failure().c_str());
    // _Exit skips destructors, so no cleanup of bus or threads can hang or change the exit code. 2
    // stands for a failed setup, 1 for a mismatch.
    std::_Exit(2);
  }
  std::shared_ptr<Notifier> notifier = make_system_notifier("Halvorine");
  const std::string label = "<b>Tea</b> & <a href=\"https://x\">cake</a> is ready";
  server.set_capabilities({"body", "body-markup", "actions"});
  notifier->show("Halvorine", label);
  // The capabilities change between the two calls, so the notifier has to ask again for each
  // notification and not remember the first answer.
  server.set_capabilities({"body"});
  notifier->show("Halvorine", label);

  const auto shown = server.shown();
  const std::vector<FakeNotificationServer::Shown> expected = {
      {"Halvorine",
       "&lt;b&gt;Tea&lt;/b&gt; &amp; &lt;a href=&quot;https://x&quot;&gt;cake&lt;/a&gt; is ready"},
      {"Halvorine", label},
  };
  bool matches = shown.size() == expected.size();
  for (std::size_t index = 0; matches && index < shown.size(); ++index) {
    matches = shown[index].summary == expected[index].summary &&
              shown[index].body == expected[index].body;
  }
  if (!matches) {
    for (const auto& one : shown) {
      std::fprintf(stderr, "shown: [%s] [%s]\n", one.summary.c_str(), one.body.c_str());
    }
    std::_Exit(1);
  }
  std::_Exit(0);
}

TEST(SystemNotifierDeathTest, BodyTextIsEscapedOnlyForAServerThatReadsMarkup) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "no session bus (run inside scripts/with-test-session.sh)";
  }
  // "threadsafe" starts the test binary anew for the child instead of only forking it, which gives
  // the fresh process that libnotify needs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(show_to_fake_server_and_exit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace halvorine::platform
