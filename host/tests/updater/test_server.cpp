/*
 * Provides loopback fixtures for the updater's network tests: a temporary directory, a runner for
 * child programs, a certificate authority built with openssl that issues server certificates, an
 * HTTPS server whose reply for each path the test sets, a closed port, and a server that accepts
 * connections but never answers. LoopbackHttps builds them in order: directory, authority, issued
 * certificate, server. The Server's request handler and the test thread share the reply table, the
 * request log and the stopping flag under one mutex. Destruction first wakes replies held on a
 * delay or stall, then stops the listen loop.
 */
#include "updater/test_server.hpp"

#include <httplib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <netinet/in.h>

extern char** environ;

namespace updater_test {

TempDir::TempDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable std::string
  // passed through data().
  std::string pattern = (std::filesystem::temp_directory_path() / "varenta-updater-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Removal errors go into the error_code, so the destructor never throws.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Looks argv[0] up on PATH, sends its stdout and stderr to /dev/null, and waits for it to end. It
// throws if the program cannot start or does not exit with status 0.
void run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // posix_spawnp takes non-const char pointers; argv owns the strings and outlives the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
}

Authority::Authority(const std::filesystem::path& dir, const std::string& name) : dir_(dir) {
  ca_ = {dir / (name + ".pem"), dir / (name + ".key")};
  // Makes a self-signed P-256 authority with an unencrypted key (-nodes), valid for two days and
  // marked critical as a CA that may sign certificates.
  run_program({"openssl",
               "req",
               "-x509",
               "-newkey",
               "ec",
               "-pkeyopt",
               "ec_paramgen_curve:prime256v1",
               "-nodes",
               "-keyout",
               ca_.key.string(),
               "-out",
               ca_.cert.string(),
               "-days",
               "2",
               "-subj",
               "/CN=" + name,
               "-addext",
               "basicConstraints=critical,CA:TRUE",
               "-addext",
               "keyUsage=critical,keyCertSign"});
}

Certificate Authority::issue(const std::string& name, const std::string& alt_names) const {
  // The key, request, extension and certificate files go in the authority's directory under the
  // given name, so issuing the same name twice overwrites them.
  const Certificate c{dir_ / (name + ".pem"), dir_ / (name + ".key")};
  const auto csr = dir_ / (name + ".csr");
  const auto ext = dir_ / (name + ".ext");
  // This extension file gives the issued certificate the caller's subjectAltName text and
  // server-authentication use; both are applied when the request is signed below.
  std::ofstream(ext) << "subjectAltName=" << alt_names << "\nextendedKeyUsage=serverAuth\n";
  run_program({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
               c.key.string(), "-out", csr.string(), "-subj", "/CN=" + name});
  // -CAcreateserial makes the authority's serial file on first use, so issue can be called any
  // number of times.
  run_program({"openssl", "x509", "-req", "-in", csr.string(), "-CA", ca_.cert.string(), "-CAkey", ca_.key.string(),
               "-CAcreateserial", "-out", c.cert.string(), "-days", "2", "-extfile", ext.string()});
  return c;
}

Server::Server(const Certificate& certificate)
    : server_(std::make_unique<httplib::SSLServer>(certificate.cert.c_str(), certificate.key.c_str())) {
  // SSLServer loads the certificate and key files when it is built; is_valid reports whether that
  // worked.
  if (!server_->is_valid()) throw std::runtime_error("the test server's certificate did not load");
  server_->set_tcp_nodelay(true);
  // One handler serves every GET path. Each request is logged with its headers before lookup, so
  // paths that get 404 also show up in requests().
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::shared_ptr<const Reply> reply;
    {
      std::unique_lock lock(mutex_);
      seen_.push_back({request.path, {request.headers.begin(), request.headers.end()}});
      auto it = replies_.find(request.path);
      if (it == replies_.end()) {
        response.status = 404;
        return;
      }
      // Copying the shared_ptr keeps this reply alive even if set() replaces the path's entry
      // while it is being sent. The providers capture it too, so the body reference they hold
      // stays valid.
      reply = it->second;
      // wait_for releases the mutex while it waits, so other requests and set() can proceed.
      // Waking on stopping_ lets the destructor cut a delay short.
      stopping_cv_.wait_for(lock, reply->delay, [this] { return stopping_; });
    }
    response.status = reply->status;
    for (const auto& [name, value] : reply->headers) response.set_header(name, value);
    // The body is sent from the kept reply, never copied: large packages stay cheap to serve.
    const std::string& body = reply->body;
    if (reply->chunked) {
      // Sends at most chunk_size bytes per call and ends the stream once the offset reaches the
      // body's size.
      response.set_chunked_content_provider(
          "application/octet-stream", [reply, &body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body.size()) {
              sink.done();
            } else {
              sink.write(body.data() + offset, std::min(reply->chunk_size, body.size() - offset));
            }
            return true;
          });
    } else if (reply->stall_after) {
      response.set_content_provider(body.size(), "application/octet-stream",
                                    [this, reply, &body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // Content-Length announces the full body, but only the first
                                      // stall_after bytes are written. The next call blocks until
                                      // the server stops, then returns false to abort the
                                      // transfer.
                                      if (offset < *reply->stall_after) {
                                        sink.write(body.data() + offset, *reply->stall_after - offset);
                                        return true;
                                      }
                                      std::unique_lock lock(mutex_);
                                      stopping_cv_.wait(lock, [this] { return stopping_; });
                                      return false;
                                    });
    } else if (reply->cut_after) {
      // Also announces the full length, writes only the first cut_after bytes, and fails on the
      // next call, so the client receives a truncated body.
      response.set_content_provider(body.size(), "application/octet-stream",
                                    [reply, &body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset >= *reply->cut_after) return false;  // drops the connection
                                      sink.write(body.data() + offset, *reply->cut_after - offset);
                                      return true;
                                    });
    } else if (body.empty()) {
      // An empty body still gets explicit empty JSON content, except for 204, which carries none.
      if (reply->status != 204) response.set_content(std::string(), "application/json");
    } else {
      // Streams the kept body in the lengths httplib asks for, clamped at its end.
      response.set_content_provider(body.size(), "application/json",
                                    [reply, &body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      sink.write(body.data() + offset, std::min(length, body.size() - offset));
                                      return true;
                                    });
    }
  });
  // Binds to a free port on the loopback address only; a value of zero or less means binding
  // failed.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server whose loop has not started yet, so wait for the loop.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

Server::~Server() {
  {
    std::lock_guard lock(mutex_);
    // Setting the flag under the mutex before notifying means a waiter cannot check the predicate
    // and then miss the wake-up. Waking delayed and stalled replies first lets stop() and join
    // finish.
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  server_->stop();
  thread_.join();
}

std::string Server::url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

void Server::set(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier reply for the path; it applies to requests that arrive afterwards.
  replies_[path] = std::make_shared<const Reply>(std::move(reply));
}

std::vector<SeenRequest> Server::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can read the log while the server keeps appending to it.
  return seen_;
}

LoopbackHttps::LoopbackHttps(const std::string& alt_names)
    : authority(dir.path(), "test-ca"), server(authority.issue("loopback", alt_names)) {}

int closed_port() {
  // Binds to port 0 so the system picks a free loopback port, reads that port back, then closes
  // the socket, leaving no listener there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Accepts connections and holds them open without reading or writing, so a client's TLS handshake
// gets no answer until the server is destroyed.
SilentServer::SilentServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the silent server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] {
    std::vector<int> open;
    while (!stopping_) {
      pollfd waiting{.fd = listener_, .events = POLLIN, .revents = 0};
      // The 20 ms poll timeout makes the loop recheck stopping_ at least that often, which bounds
      // how long the destructor waits.
      if (::poll(&waiting, 1, 20) <= 0) continue;
      if (const int fd = ::accept(listener_, nullptr, nullptr); fd >= 0) {
        open.push_back(fd);
        ++accepted_;
      }
    }
    // Accepted sockets are closed only once the loop ends.
    for (const int fd : open) ::close(fd);
  });
}

SilentServer::~SilentServer() {
  stopping_ = true;
  // Joining before closing the listener means the thread never polls a descriptor that has already
  // been closed.
  thread_.join();
  ::close(listener_);
}

std::string SilentServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace updater_test
