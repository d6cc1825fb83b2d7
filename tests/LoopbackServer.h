// A small HTTP/1.0 server on 127.0.0.1 for the tests, on a thread of its own: each
// path answers in its own way (a whole body, a missing file, an empty body, a
// connection dropped in the middle, a slow trickle), or with bytes a test puts there.
#pragma once

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kvtest {

// A small HTTP/1.0 server on 127.0.0.1 that answers each path in its own way.
class LoopbackServer {
 public:
  // A path that answers with these bytes.
  void Serve(const std::string& path, const std::string& bytes) {
    std::lock_guard lock(mutex_);
    files_[path] = bytes;
  }
  LoopbackServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  QString Url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }
  static std::string Body() {
    std::string body;
    for (int i = 0; i < 5000; ++i) body += "line " + std::to_string(i) + "\n";
    return body;
  }

 private:
  void Serve() {
    while (!stopping_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) break;
      char request[2048] = {};
      const ssize_t got = recv(client, request, sizeof request - 1, 0);
      const std::string line = got > 0 ? std::string(request, static_cast<size_t>(got)) : std::string();
      const std::string path = line.substr(4, line.find(' ', 4) - 4);
      Answer(client, path);
      close(client);
    }
  }
  static void Send(int client, const std::string& text) { send(client, text.data(), text.size(), MSG_NOSIGNAL); }
  void Answer(int client, const std::string& path) {
    const std::string body = Body();
    {
      std::lock_guard lock(mutex_);
      const auto file = files_.find(path);
      if (file != files_.end()) {
        Send(client, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(file->second.size()) + "\r\n\r\n" +
                         file->second);
        return;
      }
    }
    if (path == "/ok") {
      Send(client, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    } else if (path == "/empty") {
      Send(client, "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/drop") {
      // Promises the whole body, sends a tenth of it and hangs up.
      Send(client, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                       body.substr(0, body.size() / 10));
    } else if (path == "/slow") {
      // Trickles the body until the client goes away.
      Send(client, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size() * 100) + "\r\n\r\n");
      for (int i = 0; i < 1000 && !stopping_; ++i) {
        if (send(client, body.data(), 512, MSG_NOSIGNAL) < 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } else if (path.size() >= 8 && path.compare(path.size() - 8, 8, "/endless") == 0) {
      // A body without end (no length is announced): sent as fast as it is taken.
      Send(client, "HTTP/1.0 200 OK\r\n\r\n");
      const std::string block(64 * 1024, 'x');
      while (!stopping_ && send(client, block.data(), block.size(), MSG_NOSIGNAL) >= 0) {
      }
    } else {
      Send(client, "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    }
  }
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace kvtest
