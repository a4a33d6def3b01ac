// A private CardDAV server for tests: Debian's radicale on 127.0.0.1 at a free port, with one user
// and a password (htpasswd), its configuration, storage and log in a fresh directory.
//
// The fixture speaks to the server through python3's http.client (an independent client) to make
// address books and put and remove cards, as any CardDAV client would. The server logs at debug
// level, so a test can read which requests it got and what they asked for (passwords masked).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

namespace testing_support {

// The radicale the tests run.
inline constexpr char kRadicale[] = "/usr/bin/radicale";

class RadicaleServer {
 public:
  RadicaleServer() = default;
  // Stops the server (if it runs) and removes its directory.
  ~RadicaleServer();
  RadicaleServer(const RadicaleServer&) = delete;
  RadicaleServer& operator=(const RadicaleServer&) = delete;

  // Writes the configuration and the htpasswd file of user and password, starts radicale and
  // waits (bounded) until it accepts connections. With tls the server speaks https with a
  // certificate for 127.0.0.1 made by openssl, signed by a certificate authority of its own
  // (CaFile()). Failure explains what went wrong, with the server's log.
  ::testing::AssertionResult Start(const std::string& user, const std::string& password, bool tls = false);
  // SIGTERM, a bounded wait, then SIGKILL. Idempotent.
  void Stop();
  bool running() const { return pid_ > 0; }

  // "http://127.0.0.1:PORT" (or https).
  std::string BaseUrl() const;
  // The certificate authority's certificate of a tls server.
  std::string CaFile() const { return base_ + "/ca.pem"; }
  // The directory radicale keeps its collections in.
  std::string StorageDirectory() const { return base_ + "/collections"; }
  const std::string& base() const { return base_; }

  // Sends method to path (under BaseUrl()) as the user, with body and Content-Type; the status
  // code, or -1 with a test failure when no answer came.
  int Request(const std::string& method, const std::string& path, const std::string& body = "",
              const std::string& content_type = "application/xml; charset=utf-8");
  // Makes the address book at path (extended MKCOL with the CardDAV resource type); true on 201.
  bool MakeAddressBook(const std::string& path, const std::string& display_name);
  // PUTs a vCard at path; true when the server stored it (201 or 204).
  bool PutCard(const std::string& path, const std::string& vcard);
  // DELETEs the resource at path; true on 200 or 204.
  bool Delete(const std::string& path);

  // Everything the server logged so far.
  std::string Log() const;
  // The length of the log now: a mark from which LogSince reads.
  size_t LogMark() const { return Log().size(); }
  std::string LogSince(size_t mark) const;

 private:
  std::string base_;
  std::string user_;
  std::string password_;
  bool tls_ = false;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testing_support
