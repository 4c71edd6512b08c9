#pragma once
// A real HTTPS server on 127.0.0.1 at an ephemeral port for the updater's tests, with a
// certificate authority and server certificates made by `openssl` in a temporary folder.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace updater_test {

// A temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs a program with arguments (no shell); throws when it does not exit with 0.
void run_program(const std::vector<std::string>& argv);

struct Certificate {
  std::filesystem::path cert, key;
};

// A certificate authority and the certificates it issues.
class Authority {
 public:
  Authority(const std::filesystem::path& dir, const std::string& name);
  const std::filesystem::path& cert() const { return ca_.cert; }
  // A server certificate for the given subject alternative names ("IP:127.0.0.1,DNS:localhost").
  Certificate issue(const std::string& name, const std::string& alt_names) const;

 private:
  std::filesystem::path dir_;
  Certificate ca_;
};

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool chunked = false;  // no Content-Length: the body goes out in chunks of `chunk_size`
  std::size_t chunk_size = 4096;
  std::optional<std::size_t> cut_after;    // states the full length, sends this many bytes, drops the connection
  std::optional<std::size_t> stall_after;  // states the full length, sends this many bytes, then waits for the stop
  std::chrono::milliseconds delay{0};      // waits before answering (ends early when the server stops)
};

struct SeenRequest {
  std::string path;
  std::multimap<std::string, std::string> headers;  // names as sent
};

class Server {
 public:
  explicit Server(const Certificate& certificate);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  void set(const std::string& path, Reply reply);
  std::vector<SeenRequest> requests() const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, std::shared_ptr<const Reply>> replies_;
  std::vector<SeenRequest> seen_;
};

// A certificate authority in a temporary folder and a server with a certificate it issued
// for `alt_names`: what a test needs to fetch over HTTPS with full verification, trusting
// `authority.cert()`.
struct LoopbackHttps {
  explicit LoopbackHttps(const std::string& alt_names);

  TempDir dir;
  Authority authority;
  Server server;
};

// A loopback port on which nothing listens.
int closed_port();

// A server on 127.0.0.1 that accepts connections and never answers on them (not even the
// TLS handshake); it keeps them open until it goes.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string url(const std::string& path) const;
  int accepted() const { return accepted_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace updater_test
