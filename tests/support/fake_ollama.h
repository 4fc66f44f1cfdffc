#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace halvorine::test_support {

struct OllamaReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};  // waited before answering

  // A successful chat answer whose message content is `content`.
  static OllamaReply answer(const std::string& content);
  // A failure status with {"error": text}.
  static OllamaReply error(int status, const std::string& text);
};

struct OllamaRequest {
  std::string method;
  std::string path;
  std::string content_type;
  std::string body;  // raw bytes
};

// A stand-in for a local Ollama server on 127.0.0.1 with an ephemeral port, answering
// POST /api/chat and GET /api/tags. Chat replies are taken from a queue in order (the last one
// stays); with none queued the answer is "Hello from the fake model". Safe to use from any thread.
class FakeOllama {
 public:
  FakeOllama();
  ~FakeOllama();
  FakeOllama(const FakeOllama&) = delete;
  FakeOllama& operator=(const FakeOllama&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>", no trailing slash

  void queue_chat_reply(OllamaReply reply);
  // Drops the queued replies: every chat request from now on gets `reply`.
  void set_chat_reply(OllamaReply reply);
  void set_tags_reply(OllamaReply reply);

  std::vector<OllamaRequest> requests() const;
  std::vector<std::string> chat_bodies() const;
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  OllamaReply next_chat_reply();
  void record(OllamaRequest request);

  std::unique_ptr<httplib::Server> server_;
  int port_ = -1;
  mutable std::mutex mutex_;
  std::deque<OllamaReply> chat_replies_;
  OllamaReply tags_reply_;
  std::vector<OllamaRequest> requests_;
  std::thread listener_;
};

}  // namespace halvorine::test_support
