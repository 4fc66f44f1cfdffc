/*
 * Exercises the store returned by make_system_secret_store against the session's keyring and
 * compares its answers as short texts. The fixture gives each of its tests a service name of their
 * own, so items left by one test cannot satisfy the reads of another, and skips them when no
 * keyring can be used. Some tests go round the store and seed or list items with the secret tool
 * helpers, to check what was really kept. Others lock or stall the keyring through objects whose
 * lifetime marks the affected part, so any item a test needs is written before such an object is
 * made.
 */
#include "platform/secret_store.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_keyring.h"

namespace halvorine::platform {
namespace {

using test_support::LockedKeyring;
using test_support::StalledKeyring;

std::string unique_service() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("com.brastowick.halvorine.test.") + test->test_suite_name() + "." +
         test->name();
}

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa". An empty part would count once per position, the end included.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// One comparable text per outcome, so that a failure shows what the store answered.
std::string outcome(const Result<std::optional<std::string>>& read) {
  // The outer result is tested before the inner optional, because a failed read holds no optional
  // to look at. A stored empty string gives "secret: ", which stays distinct from "missing".
  if (!read) {
    return "error: " + read.error();
  }
  return *read ? "secret: " + **read : "missing";
}

std::string outcome(const Status& status) {
  return status ? "ok" : "error: " + status.error();
}

class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto reason = test_support::keyring_unavailable_reason(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
  }

  // The order of these two members matters, since store_ is built from service_. Both are made
  // before SetUp runs, so the store is created even for a test that is then skipped.
  const std::string service_ = unique_service();
  std::unique_ptr<SecretStore> store_ = make_system_secret_store(service_);
};

TEST_F(SecretStoreTest, WrittenSecretsReadBackAndOverwrite) {
  // The last write of each account wins; accounts of one service stay apart.
  const std::pair<const char*, const char*> writes[] = {
      {"relay-link", R"({"relayUrl":"https://cloud.example","deviceId":"mac-1"})"},
      {"local-store-key", "AAOUQcKWAjlOICtPVF3QEyQEBmHSUZHGCWpkAhzeDp3"},
      {"relay-link", "héllo ✓ \t\n"},
      {"empty", ""},
  };
  for (const auto& [account, secret] : writes) {
    ASSERT_TRUE(store_->write(account, secret)) << account;
  }
  EXPECT_EQ(outcome(store_->read("relay-link")), "secret: héllo ✓ \t\n");
  EXPECT_EQ(outcome(store_->read("local-store-key")),
            "secret: AAOUQcKWAjlOICtPVF3QEyQEBmHSUZHGCWpkAhzeDp3");
  EXPECT_EQ(outcome(store_->read("empty")), "secret: ");
  // Overwriting replaced the item instead of adding a second one.
  auto listed = test_support::search_with_secret_tool(service_, "relay-link");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(count_of(*listed, "secret = "), 1u) << *listed;
}

TEST_F(SecretStoreTest, MissingItemIsNotAnError) {
  // An item under the same service but another account must not match, nor, below, the same
  // account under another service. Writing it first proves that the lookup uses both keys.
  ASSERT_TRUE(store_->write("other-account", "x"));
  EXPECT_EQ(outcome(store_->read("relay-link")), "missing");
  EXPECT_EQ(outcome(make_system_secret_store(service_ + ".other")->read("other-account")),
            "missing");
}

TEST_F(SecretStoreTest, ItemsMadeBySecretToolAreReadAndReplaced) {
  // The item is found only if the store searches by the attributes the tool wrote. The single
  // entry counted after the write shows that the store replaced this foreign item rather than
  // adding its own beside it.
  ASSERT_TRUE(test_support::store_with_secret_tool(service_, "relay-link", "seeded"));
  EXPECT_EQ(outcome(store_->read("relay-link")), "secret: seeded");

  ASSERT_TRUE(store_->write("relay-link", "replaced"));
  auto listed = test_support::search_with_secret_tool(service_, "relay-link");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(count_of(*listed, "secret = "), 1u) << *listed;
  EXPECT_NE(listed->find("secret = replaced"), std::string::npos) << *listed;
}

TEST_F(SecretStoreTest, SecretsThatAreNotUtf8AreRefused) {
  ASSERT_TRUE(test_support::store_with_secret_tool(service_, "binary", "\xff\xfe key"));
  auto read = store_->read("binary");
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().find("not UTF-8"), std::string::npos) << read.error();

  // The byte 0xc3 opens a two-byte UTF-8 sequence, but "(" is 0x28 and cannot continue one, so the
  // text is refused on the way in as well.
  auto written = store_->write("binary", "\xc3(");
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().find("not UTF-8"), std::string::npos) << written.error();
}

TEST_F(SecretStoreTest, LockedKeyringIsAnErrorNotAMissingItem) {
  ASSERT_TRUE(store_->write("relay-link", "linked"));
  {
    // A prompter on a display would wait for an answer; the time limit ends that wait.
    auto store = make_system_secret_store(service_, std::chrono::seconds(3));
    // The inner scope ends this lock before the last read of the test, which expects the keyring
    // to be open again and the refused write to have changed nothing.
    LockedKeyring locked;
    ASSERT_TRUE(locked.status()) << locked.status().error();
    for (const char* account : {"relay-link", "never-written"}) {
      EXPECT_FALSE(store->read(account).has_value()) << outcome(store->read(account));
    }
    EXPECT_FALSE(store->write("relay-link", "changed").has_value());
    // With a display, a prompt may be attempted and the call may end at the time limit with
    // another text, so the exact message is checked only without one.
    if (std::getenv("DISPLAY") == nullptr) {
      EXPECT_EQ(outcome(store->read("never-written")), "error: The keyring is locked");
    }
  }
  EXPECT_EQ(outcome(store_->read("relay-link")), "secret: linked");
}

TEST_F(SecretStoreTest, UnansweredCallsGiveUpAtTheTimeLimit) {
  auto store = make_system_secret_store(service_, std::chrono::milliseconds(300));
  ASSERT_TRUE(store->write("relay-link", "linked"));
  StalledKeyring stalled;
  ASSERT_TRUE(stalled.status()) << stalled.status().error();
  const std::string expected = "error: The keyring did not answer within 300 ms";
  EXPECT_EQ(outcome(store->read("relay-link")), expected);
  EXPECT_EQ(outcome(store->write("relay-link", "changed")), expected);
}

// The window's main loop owns the main thread while commands read the store there and on others.
TEST_F(SecretStoreTest, WorksInsideAndBesideARunningMainLoop) {
  ASSERT_TRUE(store_->write("relay-link", "linked"));
  struct Outcomes {
    SecretStore* store;
    GMainLoop* loop;
    std::string on_loop;
    std::string beside_loop;
    std::thread worker;
  };
  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                &g_main_loop_unref);
  Outcomes outcomes{store_.get(), loop.get(), "", "", {}};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* o = static_cast<Outcomes*>(data);
        // This read runs inside a callback, so the outer loop cannot go round until it returns.
        // The store must therefore get its answer without relying on that loop.
        o->on_loop = outcome(o->store->read("relay-link"));
        o->worker = std::thread([o] {
          // The result is stored before the loop is told to quit, and the main thread joins the
          // worker before it compares the texts, so no read of beside_loop races with this write.
          o->beside_loop = outcome(o->store->read("relay-link"));
          g_main_loop_quit(o->loop);
        });
        return G_SOURCE_REMOVE;
      },
      &outcomes);
  const guint give_up = g_timeout_add_seconds(
      20,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop.get());
  g_main_loop_run(loop.get());
  // The timeout holds a bare pointer to the loop, so it must not stay in the default context after
  // the loop is released.
  g_source_remove(give_up);
  if (outcomes.worker.joinable()) {
    outcomes.worker.join();
  }
  EXPECT_EQ(outcomes.on_loop, "secret: linked");
  EXPECT_EQ(outcomes.beside_loop, "secret: linked");
}

// Run in a fresh process: the Secret Service connection of this one is already made.
TEST(SecretStoreUnreachableTest, UnreachableSessionBusIsAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 when the read fails and 1 when it is answered, so both the exit code
  // and the error text on stderr are checked. The changed bus address stays in the child.
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/halvorine-bus", 1);
        auto read = make_system_secret_store("com.brastowick.halvorine.test")->read("relay-link");
        std::fprintf(stderr, "%s", read ? "answered" : read.error().c_str());
        std::_Exit(read ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "/nonexistent/halvorine-bus|No such file");
}

}  // namespace
}  // namespace halvorine::platform
