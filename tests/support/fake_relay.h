#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace halvorine::test_support {

// One request as the fake relay received it, byte for byte: cpp-httplib would drop headers with
// empty values and percent-decode the others, so the relay reads HTTP/1.1 itself.
struct RecordedRequest {
  std::string method;
  std::string path;  // the request target: the path with its query (absolute URL via a proxy)
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent, values trimmed
  std::string body;                                          // raw bytes

  // The first value of a header, its name matched case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

// Holds the answers that wait on it until the test releases it (or the relay is destroyed).
class Gate {
 public:
  void release();
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

struct FakeReply {
  int status = 404;
  std::string body{};
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers{};  // besides type and length
  // When set, the answer is sent only once the gate is released.
  std::shared_ptr<Gate> gate{};
  // Waits this long before answering (a stalled relay).
  std::chrono::milliseconds delay{0};
  // Closes the connection without any answer.
  bool drop_connection = false;
  // Sent as it is instead of an HTTP answer (garbage on the wire).
  std::optional<std::string> raw{};
};

// A reply with a status and a body, the rest as usual.
inline FakeReply answer(int status, std::string body) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// A stand-in for the cloud relay on 127.0.0.1 with an ephemeral port, listening once constructed.
// It records every request and answers what the test set for its method and path (the path with
// its query first, then without it); anything else gets 404 with an empty body. One request per
// connection. Safe to use from any thread.
class FakeRelay {
 public:
  // Consulted before the table; std::nullopt falls back to it. Runs on a connection's thread.
  using Handler = std::function<std::optional<FakeReply>(const RecordedRequest&)>;

  FakeRelay();
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>", no trailing slash
  int port() const { return port_; }

  void respond(std::string method, std::string path, int status, std::string body);
  void respond(std::string method, std::string path, FakeReply reply);
  // Answers method and path with status and body once the returned gate is released.
  std::shared_ptr<Gate> respond_later(std::string method, std::string path, int status,
                                      std::string body);
  void set_handler(Handler handler);

  std::vector<RecordedRequest> requests() const;
  // Whether at least `count` requests arrived within `timeout`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  void clear_requests();

 private:
  void accept_connections();
  void serve(int connection);
  FakeReply reply_for(const RecordedRequest& request);

  int listener_ = -1;
  int port_ = -1;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable request_arrived_;
  std::vector<RecordedRequest> requests_;
  std::map<std::pair<std::string, std::string>, FakeReply> replies_;
  std::vector<std::shared_ptr<Gate>> gates_;
  Handler handler_;
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::set<int> open_connections_;
  std::vector<Connection> connections_;

  std::thread acceptor_;  // last: started once everything above exists
};

}  // namespace halvorine::test_support
