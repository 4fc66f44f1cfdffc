/*
 * Runs a small HTTP server on a background thread that plays back answers chosen by the test. Each
 * handler first stores the request, then picks a reply under `mutex_`, and sends it after letting
 * go of the lock, so a delayed answer does not block the other calls. Test threads share the reply
 * queue, the tags reply and the request list with the server's threads through that mutex. The
 * constructor returns once the server is running, and the destructor stops it before joining the
 * thread.
 */
#include "support/fake_ollama.h"

#include <httplib.h>

#include <stdexcept>

#include "common/json.h"

namespace halvorine::test_support {
namespace {

void answer_with(const OllamaReply& reply, httplib::Response& response) {
  if (reply.delay.count() > 0) {
    std::this_thread::sleep_for(reply.delay);
  }
  response.status = reply.status;
  response.set_content(reply.body, reply.content_type.c_str());
}

}  // namespace

OllamaReply OllamaReply::answer(const std::string& content) {
  const json::Json body = {
      {"model", "fake"},
      {"message", {{"role", "assistant"}, {"content", content}}},
      {"done", true},
  };
  return {200, json::dump(body), "application/json", {}};
}

OllamaReply OllamaReply::error(int status, const std::string& text) {
  return {status, json::dump({{"error", text}}), "application/json", {}};
}

FakeOllama::FakeOllama()
    : server_(std::make_unique<httplib::Server>()),
      tags_reply_{200, R"({"models":[]})", "application/json", {}} {
  // One request per connection, so that a closing test never waits for an idle keep-alive.
  server_->set_keep_alive_max_count(1);
  server_->Post("/api/chat", [this](const httplib::Request& request, httplib::Response& response) {
    record({request.method, request.path, request.get_header_value("Content-Type"), request.body});
    answer_with(next_chat_reply(), response);
  });
  server_->Get("/api/tags", [this](const httplib::Request& request, httplib::Response& response) {
    record({request.method, request.path, request.get_header_value("Content-Type"), request.body});
    // Copied under the lock and sent after it, because answer_with() may sleep for the reply's
    // delay.
    OllamaReply reply;
    {
      std::lock_guard lock(mutex_);
      reply = tags_reply_;
    }
    answer_with(reply, response);
  });
  // Binding apart from listening makes the port known here, before the thread starts, so url() is
  // right as soon as the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    throw std::runtime_error("the fake Ollama could not listen on a loopback port");
  }
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  // Without this wait a short test could reach the destructor's stop() before the server runs, and
  // the join after it could then hang.
  while (!server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeOllama::~FakeOllama() {
  server_->stop();
  listener_.join();
}

std::string FakeOllama::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeOllama::queue_chat_reply(OllamaReply reply) {
  std::lock_guard lock(mutex_);
  chat_replies_.push_back(std::move(reply));
}

void FakeOllama::set_chat_reply(OllamaReply reply) {
  std::lock_guard lock(mutex_);
  // A reply queued after this call goes behind this one: set A, then queue B, and the chat
  // requests get A, B, B.
  chat_replies_.assign(1, std::move(reply));
}

void FakeOllama::set_tags_reply(OllamaReply reply) {
  std::lock_guard lock(mutex_);
  tags_reply_ = std::move(reply);
}

std::vector<OllamaRequest> FakeOllama::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeOllama::chat_bodies() const {
  std::vector<std::string> bodies;
  for (const auto& request : requests()) {
    if (request.path == "/api/chat") {
      bodies.push_back(request.body);
    }
  }
  return bodies;
}

bool FakeOllama::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (requests().size() >= count) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look, so that requests arriving during the final sleep still count; with a zero
  // timeout this is the sole check.
  return requests().size() >= count;
}

OllamaReply FakeOllama::next_chat_reply() {
  std::lock_guard lock(mutex_);
  if (chat_replies_.empty()) {
    return OllamaReply::answer("Hello from the fake model");
  }
  OllamaReply reply = chat_replies_.front();
  // The last reply is left in the queue and repeats: with A and B queued, three requests get A, B,
  // B.
  if (chat_replies_.size() > 1) {
    chat_replies_.pop_front();
  }
  return reply;
}

void FakeOllama::record(OllamaRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

}  // namespace halvorine::test_support
