/*
 * Speaks just enough HTTP/1.1 over plain sockets to record requests and play back answers set by a
 * test. One thread accepts connections and gives each its own thread, which reads a single
 * request, stores it, wakes the waiting tests, looks up the reply, waits for its gate and delay,
 * sends it and closes. `mutex_` guards the requests, replies, gates, handler and connection lists,
 * and is let go before anything slow, such as a gate or a handler. Destruction relies on this: it
 * releases the gates, shuts the open sockets down and then joins the threads.
 */
#include "support/fake_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace halvorine::test_support {
namespace {

// Applied to the head and the body separately. The head loop tests it before each read, so the
// buffer can pass it by up to one chunk.
constexpr std::size_t kMaxRequestSize = 64 * 1024 * 1024;

// The characters are taken as unsigned char because tolower() is undefined for negative values
// other than EOF.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string without_query(const std::string& path) {
  // Without a '?' find() gives npos and substr() keeps the whole path; "/a?x=1" becomes "/a".
  return path.substr(0, path.find('?'));
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // An all-blank value becomes empty, so a header sent without a value is still recorded.
  // Otherwise only the ends are cut: " a b " gives "a b".
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      // Any other code still makes a well-formed status line, such as "HTTP/1.1 418 Status".
      return "Status";
  }
}

// Loops because send() may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the test process. Empty data sends nothing and
// counts as success.
bool send_all(int connection, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(connection, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads until `buffer` holds at least `size` bytes; false when the peer went away first.
bool receive_until(int connection, std::string& buffer, std::size_t size) {
  // A read may bring more than was asked for, so the buffer can end up longer than `size`; callers
  // must cut out the part they need.
  char chunk[16384];
  while (buffer.size() < size) {
    const ssize_t received = ::recv(connection, chunk, sizeof chunk, 0);
    if (received < 0 && errno == EINTR) {
      continue;
    }
    if (received <= 0) {
      return false;
    }
    buffer.append(chunk, static_cast<std::size_t>(received));
  }
  return true;
}

// The request line and headers of `head` (without its final blank line).
std::optional<RecordedRequest> parse_head(std::string_view head) {
  RecordedRequest request;
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const auto first_space = request_line.find(' ');
  const auto last_space = request_line.rfind(' ');
  // Two different spaces are needed, and the target is what lies between them: in "GET /a
  // HTTP/1.1" they are at 3 and 6, which gives "/a".
  if (first_space == std::string_view::npos || first_space == last_space) {
    return std::nullopt;
  }
  request.method = request_line.substr(0, first_space);
  request.path = request_line.substr(first_space + 1, last_space - first_space - 1);
  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    const auto colon = line.find(':');
    // One line without a colon rejects the whole request, which serve() then answers with 400.
    if (colon == std::string_view::npos) {
      return std::nullopt;
    }
    request.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
  }
  return request;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

// Shows repeated headers, which header() hides by returning the first match.
std::size_t RecordedRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(std::ranges::count_if(
      headers, [name](const auto& entry) { return same_name(entry.first, name); }));
}

// The flag is not set back, so a second release does no harm and a wait that starts later returns
// at once.
void Gate::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
}

void Gate::wait() {
  std::unique_lock lock(mutex_);
  // The predicate covers both a release that came before the wait and a spurious wakeup.
  released_cv_.wait(lock, [this] { return released_; });
}

FakeRelay::FakeRelay() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname() below reads the chosen one back into
  // `address`.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run when a constructor throws, so the socket has to be closed here.
    if (listener_ >= 0) {
      ::close(listener_);
    }
    throw std::runtime_error("the fake relay could not listen on a loopback port");
  }
  port_ = ntohs(address.sin_port);
  // The socket already listens at this point, so a client that connects before the thread first
  // runs waits in the backlog.
  acceptor_ = std::thread([this] { accept_connections(); });
}

FakeRelay::~FakeRelay() {
  // Set before the shutdown, so that the acceptor sees it when it wakes. The listener is closed
  // only after the join, because its descriptor number could otherwise be reused while accept4()
  // still works with it.
  stopping_.store(true);
  ::shutdown(listener_, SHUT_RDWR);  // wakes accept()
  acceptor_.join();
  ::close(listener_);
  std::vector<Connection> connections;
  {
    std::lock_guard lock(mutex_);
    for (const auto& gate : gates_) {
      gate->release();
    }
    // Wake connections still waiting for a request that will never come.
    for (const int connection : open_connections_) {
      ::shutdown(connection, SHUT_RDWR);
    }
    // Taken out under the lock but joined outside it, since serve() needs `mutex_` to finish.
    connections.swap(connections_);
  }
  for (auto& connection : connections) {
    connection.thread.join();
  }
}

std::string FakeRelay::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeRelay::respond(std::string method, std::string path, int status, std::string body) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  respond(std::move(method), std::move(path), std::move(reply));
}

void FakeRelay::respond(std::string method, std::string path, FakeReply reply) {
  std::lock_guard lock(mutex_);
  // Kept apart from the table, so that the destructor can release answers still waiting on a gate
  // whose table entry was replaced meanwhile.
  if (reply.gate) {
    gates_.push_back(reply.gate);
  }
  // A later call for the same method and path replaces the earlier reply.
  replies_[{std::move(method), std::move(path)}] = std::move(reply);
}

std::shared_ptr<Gate> FakeRelay::respond_later(std::string method, std::string path, int status,
                                               std::string body) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.gate = std::make_shared<Gate>();
  // Copied before the reply is moved away. The table's reply shares this gate, so after the
  // release further requests for it are answered without waiting.
  auto gate = reply.gate;
  respond(std::move(method), std::move(path), std::move(reply));
  return gate;
}

void FakeRelay::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> FakeRelay::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeRelay::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The count starts over after clear_requests(). The wait gives up the lock, so connections can
  // record meanwhile.
  return request_arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void FakeRelay::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void FakeRelay::accept_connections() {
  while (true) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      // An interrupted call is tried again; any other error, including the one the destructor's
      // shutdown causes, ends the thread.
      if (errno == EINTR && !stopping_.load()) {
        continue;
      }
      return;
    }
    // Held until the connection is fully registered, so its thread, which needs the same lock,
    // cannot remove the descriptor before it has been added.
    std::lock_guard lock(mutex_);
    if (stopping_.load()) {
      ::close(connection);
      return;
    }
    // Join the threads of finished connections, so that a long test does not pile them up.
    std::erase_if(connections_, [](Connection& done) {
      if (!done.finished->load()) {
        return false;
      }
      // Joining under the lock cannot deadlock: the flag is set after serve() has returned and
      // given up `mutex_`. The predicate runs once per element, so no thread is joined twice.
      done.thread.join();
      return true;
    });
    open_connections_.insert(connection);
    // Shared with the thread, so the flag keeps its place while the vector moves its entries
    // around.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, connection, finished] {
                              serve(connection);
                              finished->store(true);
                            }),
                            finished});
  }
}

void FakeRelay::serve(int connection) {
  std::string buffer;
  std::size_t head_end = std::string::npos;
  // Asking for one byte more than the buffer holds makes each round wait for new data. The loop
  // ends at the blank line, at the size cap or when the peer is gone.
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos &&
         buffer.size() < kMaxRequestSize && receive_until(connection, buffer, buffer.size() + 1)) {
  }
  std::optional<RecordedRequest> request;
  if (head_end != std::string::npos) {
    request = parse_head(std::string_view(buffer).substr(0, head_end));
  }
  std::size_t body_size = 0;
  bool complete = request.has_value();
  if (request) {
    if (const auto length = request->header("Content-Length")) {
      const auto [end, error] =
          std::from_chars(length->data(), length->data() + length->size(), body_size);
      // The number must fill the whole value: "12x" stops at the x and is refused. Without the
      // header the body counts as empty.
      complete = error == std::errc() && end == length->data() + length->size();
    }
    // Bodies come with a length from the clients under test; anything else is a test fault.
    complete = complete && !request->header("Transfer-Encoding") && body_size <= kMaxRequestSize &&
               receive_until(connection, buffer, head_end + 4 + body_size);
  }

  std::string answer;
  if (complete) {
    // Skips the four bytes of the blank line; bytes received beyond the stated length are ignored.
    request->body = buffer.substr(head_end + 4, body_size);
    {
      std::lock_guard lock(mutex_);
      // Stored before the reply is looked up, so a test can see a request arrive while its answer
      // is still held at a gate.
      requests_.push_back(*request);
    }
    request_arrived_.notify_all();
    const FakeReply reply = reply_for(*request);
    if (reply.gate) {
      reply.gate->wait();
    }
    if (reply.delay.count() > 0) {
      std::this_thread::sleep_for(reply.delay);
    }
    if (reply.raw) {
      // Raw bytes win over `drop_connection`. When only the latter is set, `answer` stays empty
      // and the connection closes without a byte sent.
      answer = *reply.raw;
    } else if (!reply.drop_connection) {
      answer = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) +
               "\r\nContent-Type: " + reply.content_type +
               "\r\nContent-Length: " + std::to_string(reply.body.size()) +
               "\r\nConnection: close\r\n";
      for (const auto& [name, value] : reply.headers) {
        answer += name + ": " + value + "\r\n";
      }
      answer += "\r\n" + reply.body;
    }
  } else if (!buffer.empty()) {
    // Malformed or cut-off requests land here and are not recorded. A peer that sent nothing gets
    // no answer.
    answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  send_all(connection, answer);
  // The descriptor leaves the set and is closed under one lock. Otherwise the destructor could
  // shut down an unrelated socket that had been given the same number.
  std::lock_guard lock(mutex_);
  open_connections_.erase(connection);
  ::shutdown(connection, SHUT_WR);
  ::close(connection);
}

FakeReply FakeRelay::reply_for(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Copied so that it runs without the lock: a handler may call the relay's own methods, and
    // several connections may run it at the same time.
    handler = handler_;
  }
  if (handler) {
    if (auto reply = handler(request)) {
      std::lock_guard lock(mutex_);
      if (reply->gate) {
        gates_.push_back(reply->gate);
        // `stopping_` is set before the destructor takes the lock to release the gates. A gate
        // added too late for that pass is therefore released here, and the join cannot hang on it.
        if (stopping_.load()) {
          reply->gate->release();
        }
      }
      return *reply;
    }
  }
  std::lock_guard lock(mutex_);
  // For "/a?x=1" an entry with that exact query wins over one for "/a". The reply is returned as a
  // copy and stays in the table for the next request.
  for (const auto& path : {request.path, without_query(request.path)}) {
    if (auto found = replies_.find({request.method, path}); found != replies_.end()) {
      return found->second;
    }
  }
  return FakeReply{};
}

}  // namespace halvorine::test_support
