// A private CardDAV server for tests beside radicale: Debian's xandikos on 127.0.0.1 at a free
// port, its storage in a fresh directory. xandikos has no login of its own (a proxy would do it in
// front of it): requests carry no credentials. With --defaults it makes the principal /user/, the
// address-book home set /user/contacts/ and the address book /user/contacts/addressbook/.
//
// The fixture speaks to the server through python3's http.client (an independent client) to make
// address books and put cards, as any CardDAV client would.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

namespace testing_support {

// The xandikos the tests run.
inline constexpr char kXandikos[] = "/usr/bin/xandikos";

class XandikosServer {
 public:
  XandikosServer() = default;
  // Stops the server (if it runs) and removes its directory.
  ~XandikosServer();
  XandikosServer(const XandikosServer&) = delete;
  XandikosServer& operator=(const XandikosServer&) = delete;

  // Starts xandikos with its defaults on a free loopback port and waits (bounded) until it
  // accepts connections and its address book answers. Failure explains what went wrong, with the
  // server's log.
  ::testing::AssertionResult Start();
  // SIGTERM to the process started, a bounded wait, then SIGKILL. Idempotent.
  void Stop();
  bool running() const { return pid_ > 0; }

  // "http://127.0.0.1:PORT".
  std::string BaseUrl() const;

  // Sends method to path (under BaseUrl()) with body and Content-Type; the status code, or -1
  // with a test failure when no answer came.
  int Request(const std::string& method, const std::string& path, const std::string& body = "",
              const std::string& content_type = "application/xml; charset=utf-8");
  // Makes the address book at path (extended MKCOL with the CardDAV resource type); true on 201.
  bool MakeAddressBook(const std::string& path, const std::string& display_name);
  // PUTs a vCard at path; true when the server stored it (201 or 204).
  bool PutCard(const std::string& path, const std::string& vcard);

  // Everything the server logged so far.
  std::string Log() const;

 private:
  std::string base_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testing_support
