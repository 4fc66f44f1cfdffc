/*
 * Drives HttpClient against servers on loopback and checks both what goes over the wire and what
 * the caller gets back. The fixture gives each test its own FakeRelay and clears the proxy
 * variables; a test scripts replies on the relay, sends through a client and then reads the
 * recorded requests. A reply with an error status still counts as an answer, while an exchange
 * that cannot be completed is an error whose text names the URL. Certificate trust is tried
 * against a separate TLS server.
 */
#include "platform/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/fake_relay.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace halvorine::platform {
namespace {

using test_support::FakeRelay;
using test_support::ScopedEnv;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr auto kWait = std::chrono::seconds(5);

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { http_global_init(); }

  // Proxies from the environment would only get in the way of most cases here.
  HttpClientTest() {
    // Environment names are case-sensitive, so each spelling needs its own entry. The no_proxy
    // pair belongs here too: a value from outside would change which hosts count as bypassed in
    // the proxy test.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      env_.set(name, std::nullopt);
    }
  }

  ScopedEnv env_;
  FakeRelay relay_;
};

struct SentCase {
  const char* method;
  const char* path;
  std::optional<std::string> json_body;
};

TEST_F(HttpClientTest, RequestsArriveAsSentAndEveryAnswerIsReturned) {
  const SentCase cases[] = {
      {"GET", "/v1/envelopes?limit=10", std::nullopt},
      {"POST", "/v1/envelopes", R"({"ciphertext":"AA==","envelope_id":"reply-1"})"},
      {"POST", "/v1/envelopes/env-1/ack", std::nullopt},
      {"PUT", "/v1/memory", R"({"memory":"# Notes\nünïcode"})"},
      {"PUT", "/v1/preferences", std::nullopt},
  };
  // Two of the five paths stay unscripted. The loop below asks only that some answer comes back,
  // so their status does not matter there, nor do the 409 and the 500.
  relay_.respond("GET", "/v1/envelopes?limit=10", 200, R"({"envelopes":[]})");
  relay_.respond("POST", "/v1/envelopes", 409, "already there");
  relay_.respond("PUT", "/v1/memory", 500, "");
  HttpClient client;  // one client for all, as the relay loop keeps one

  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // With the log emptied each round, the count of one below also catches a request that is sent
    // twice.
    relay_.clear_requests();
    auto answer =
        client.send({c.method,
                     relay_.url() + c.path,
                     {{"Authorization", "Bearer token-1"}, {"X-Halvorine-Device", "mac-1"}},
                     c.json_body});
    ASSERT_TRUE(answer) << answer.error();
    const auto requests = relay_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& got = requests[0];
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.path, c.path);
    EXPECT_EQ(got.body, c.json_body.value_or(""));
    EXPECT_EQ(got.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(got.header("X-Halvorine-Device"), "mac-1");
    EXPECT_EQ(got.header_count("Authorization"), 1u);
    EXPECT_EQ(got.header_count("Expect"), 0u);
    if (c.json_body) {
      EXPECT_EQ(got.header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(got.header_count("Content-Type"), 0u);
    }
    // A POST or PUT without a body must still declare a length of "0". The length counts bytes,
    // not characters: in the memory body ü and ï take two each in UTF-8, giving 31 for 29
    // characters.
    if (std::string(c.method) != "GET") {
      EXPECT_EQ(got.header("Content-Length"), std::to_string(got.body.size()));
    }
  }

  auto envelopes = client.send({"GET", relay_.url() + "/v1/envelopes?limit=10", {}, {}});
  ASSERT_TRUE(envelopes);
  EXPECT_EQ(envelopes->status, 200);
  EXPECT_EQ(envelopes->body, R"({"envelopes":[]})");
  auto conflict = client.send({"POST", relay_.url() + "/v1/envelopes", {}, "{}"});
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->status, 409);
  EXPECT_EQ(conflict->body, "already there");
  auto unknown = client.send({"GET", relay_.url() + "/v1/nothing", {}, {}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST_F(HttpClientTest, HeaderValuesWithControlCharactersAreRefusedBeforeSending) {
  // The length 10 keeps the NUL inside the third value; built from the bare literal, the string
  // would end at "Bearer a" and be valid.
  const std::string bad_values[] = {"Bearer abc\r\nX-Injected: 1", "Bearer abc\n",
                                    std::string("Bearer a\0b", 10), "Bearer \x7f",
                                    "Bearer \x1b[0m"};
  HttpClient client;
  for (const auto& value : bad_values) {
    auto answer = client.send({"GET", relay_.url() + "/v1/memory", {{"Authorization", value}}, {}});
    ASSERT_FALSE(answer.has_value());
    // The whole text is compared, so the message names the header but cannot carry its value,
    // which may be a token.
    EXPECT_EQ(answer.error(), "error sending request for url (" + relay_.url() +
                                  "/v1/memory): invalid HTTP header value for `Authorization`");
  }
  auto bad_name = client.send({"GET", relay_.url() + "/v1/memory", {{"X Device:", "1"}}, {}});
  ASSERT_FALSE(bad_name.has_value());
  EXPECT_THAT(bad_name.error(), HasSubstr("invalid HTTP header name"));
  EXPECT_TRUE(relay_.requests().empty());
}

TEST_F(HttpClientTest, EmptyAndTabbedHeaderValuesAreSent) {
  HttpClient client;
  auto answer = client.send(
      {"GET", relay_.url() + "/v1/memory", {{"X-Halvorine-Device", ""}, {"X-Tabbed", "a\tb"}}, {}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(relay_.requests().size(), 1u);
  EXPECT_EQ(relay_.requests()[0].header("X-Halvorine-Device"), "");
  EXPECT_EQ(relay_.requests()[0].header("X-Tabbed"), "a\tb");
}

TEST_F(HttpClientTest, TimeoutEndsAnUnansweredRequest) {
  auto gate = relay_.respond_later("GET", "/v1/health", 200, "{}");
  HttpClient client({.timeout = std::chrono::milliseconds(200)});
  auto answer = client.send({"GET", relay_.url() + "/v1/health", {}, {}});
  // Let go before the assertions: a failing ASSERT leaves the function at once, and the reply
  // would still be held back while the fixture is torn down.
  gate->release();
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error(),
              StartsWith("error sending request for url (" + relay_.url() + "/v1/health): "));
  EXPECT_THAT(answer.error(), HasSubstr("timed out"));
}

TEST_F(HttpClientTest, ReplyBodiesAreCappedWithOrWithoutADeclaredLength) {
  // Builds a raw reply that declares no total length, so the client can find an excess only by
  // counting what arrives. Chunk sizes are written in hex: 100 becomes "64" and 5000 becomes
  // "1388"; the chunk of size 0 ends the body.
  const auto chunked = [](std::size_t size) {
    std::ostringstream hex;
    hex << std::hex << size;
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
           hex.str() + "\r\n" + std::string(size, 'x') + "\r\n0\r\n\r\n";
  };
  struct Case {
    const char* path;
    test_support::FakeReply reply;
    bool refused;
  };
  // The limit of 100 is inclusive: 100 bytes pass in both forms, and a declared 101 is already too
  // many.
  const Case cases[] = {
      {"/exact", test_support::answer(200, std::string(100, 'x')), false},
      {"/declared", test_support::answer(200, std::string(101, 'x')), true},
      {"/chunked-fits", {.raw = chunked(100)}, false},
      {"/chunked", {.raw = chunked(5000)}, true},
  };
  for (const auto& c : cases) {
    relay_.respond("GET", c.path, c.reply);
  }
  HttpClient client({.body_limit = 100});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = client.send({"GET", relay_.url() + c.path, {}, {}});
    if (c.refused) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), "error sending request for url (" + relay_.url() + c.path +
                                    "): response body is larger than 100 bytes");
    } else {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(answer->body.size(), 100u);
    }
  }
}

TEST_F(HttpClientTest, RefusedConnectionIsAnError) {
  std::string url;
  {
    // The relay lives only inside this block. Its URL is copied out first, and once the relay is
    // gone nothing is expected to listen on that port.
    FakeRelay closed;
    url = closed.url() + "/v1/health";
  }
  HttpClient client;
  auto answer = client.send({"GET", url, {}, {}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error(), StartsWith("error sending request for url (" + url + "): "));
  EXPECT_THAT(answer.error(), HasSubstr("Couldn't connect to server"));
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken) {
  HttpClient client;
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    auto answer = client.send({"GET", url, {}, {}});
    ASSERT_FALSE(answer.has_value()) << url;
    EXPECT_THAT(answer.error(), StartsWith(std::string("error sending request for url (") + url));
  }
}

TEST_F(HttpClientTest, RedirectsAreReturnedNotFollowed) {
  test_support::FakeReply moved;
  moved.status = 302;
  moved.headers = {{"Location", relay_.url() + "/v1/elsewhere"}};
  relay_.respond("GET", "/v1/memory", moved);
  HttpClient client;
  auto answer = client.send({"GET", relay_.url() + "/v1/memory", {}, {}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 302);
  // Location points back at the same relay, so a followed redirect would show up here as a second
  // request.
  EXPECT_EQ(relay_.requests().size(), 1u);
}

TEST_F(HttpClientTest, LoopbackBypassesEnvironmentProxiesOthersUseThem) {
  // The relay doubles as the proxy: a proxied request arrives with its absolute URL.
  env_.set("http_proxy", relay_.url()).set("no_proxy", "internal.example");
  HttpClient client;
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    auto direct = client.send(
        {"GET", "http://" + host + ":" + std::to_string(relay_.port()) + "/v1/health", {}, {}});
    ASSERT_TRUE(direct) << host << ": " << direct.error();
  }
  // Names under .example do not resolve, so an answer can only have come through the proxy. Its
  // status does not matter, as only the path is checked.
  auto proxied = client.send({"GET", "http://relay.example/v1/health", {}, {}});
  ASSERT_TRUE(proxied) << proxied.error();
  const auto requests = relay_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/v1/health");
  EXPECT_EQ(requests[1].path, "/v1/health");
  EXPECT_EQ(requests[2].path, "http://relay.example/v1/health");
}

// A TLS server on loopback whose certificate no public root vouches for.
class SelfSignedServer {
 public:
  explicit SelfSignedServer(const std::filesystem::path& folder)
      : certificate_(folder / "server.crt"), key_(folder / "server.key") {
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1"
        " -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
        key_.string() + "' -out '" + certificate_.string() + "' 2>/dev/null";
    // server_ stays null here, which makes ready() false and leaves the destructor nothing to
    // stop.
    if (std::system(command.c_str()) != 0) {
      return;
    }
    server_ = std::make_unique<httplib::SSLServer>(certificate_.c_str(), key_.c_str());
    server_->set_keep_alive_max_count(1);
    server_->Get("/v1/health", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("{}", "application/json");
    });
    // The system picks the port. Binding happens before the thread starts, so port_ is not written
    // while the listener runs.
    port_ = server_->bind_to_any_port("127.0.0.1");
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() takes effect only on a running server; without this wait a destructor that came early
    // could miss the listener and block in join().
    while (!server_->is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~SelfSignedServer() {
    if (server_) {
      server_->stop();
      listener_.join();
    }
  }

  bool ready() const { return server_ && server_->is_valid() && port_ > 0; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/v1/health"; }
  const std::filesystem::path& certificate() const { return certificate_; }

 private:
  std::filesystem::path certificate_;
  std::filesystem::path key_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = -1;
  std::thread listener_;
};

TEST_F(HttpClientTest, BuiltinRootsRefuseAnUnknownCertificateTheSystemStoreCanTrustIt) {
  const testing::TempDir folder;
  SelfSignedServer server(folder.path());
  ASSERT_TRUE(server.ready()) << "could not start a TLS server (is openssl installed?)";
  // The certificate is in the system store as far as OpenSSL's variable is concerned, and the
  // builtin list must not care.
  env_.set("SSL_CERT_FILE", server.certificate().string());

  HttpClient builtin;
  auto refused = builtin.send({"GET", server.url(), {}, {}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error(), StartsWith("error sending request for url (" + server.url()));

  // Same server, same certificate and same variable: the changed trust setting is what turns the
  // refusal into an answer. An empty timeout is accepted as well.
  HttpClient system({.trust = TrustRoots::system, .timeout = std::nullopt});
  auto accepted = system.send({"GET", server.url(), {}, {}});
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(accepted->status, 200);
}

}  // namespace
}  // namespace halvorine::platform
