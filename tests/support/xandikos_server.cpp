// A private xandikos for tests: start, readiness, requests and stop.
#include "support/xandikos_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/loopback_port.h"
#include "support/process.h"
#include "support/python.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

// The python3 client of the fixture: argv[1..4] are method, base URL, path and Content-Type, the
// body comes on standard input; prints the status code.
constexpr char kClient[] = R"PY(
import http.client, sys, urllib.parse
method, base, path, content_type = sys.argv[1:5]
url = urllib.parse.urlsplit(base)
body = sys.stdin.buffer.read()
connection = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
connection.request(method, path, body=body, headers={'Content-Type': content_type})
response = connection.getresponse()
response.read()
print(response.status)
)PY";

}  // namespace

// The process must end before its log and storage are removed. base_ is empty when Start never
// made a directory.
XandikosServer::~XandikosServer() {
  Stop();
  if (!base_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
}

::testing::AssertionResult XandikosServer::Start() {
  if (access(kXandikos, X_OK) != 0) {
    return ::testing::AssertionFailure() << kXandikos << " is missing: run scripts/install-deps.sh";
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/cf-xandikos-XXXXXX";
  // base_ is still empty if this fails, so the destructor leaves the file system alone.
  if (mkdtemp(pattern.data()) == nullptr) return ::testing::AssertionFailure() << "mkdtemp " << pattern;
  base_ = pattern;
  port_ = FreeLoopbackPort();
  if (port_ == 0) return ::testing::AssertionFailure() << "no free port on 127.0.0.1";

  const std::string log = base_ + "/log";
  const std::string storage = base_ + "/storage";
  const std::string port = std::to_string(port_);
  pid_ = SpawnLogged(log, {kXandikos, "--defaults", "-d", storage, "-l", "127.0.0.1", "-p", port});
  // Only a failed fork gives -1 here. A program that cannot be run exits with 127 and shows up
  // below as kEnded.
  if (pid_ < 0) return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
  // On kEnded the wait has already reaped the child and set pid_ to -1, so running() is false and
  // a later Stop does nothing.
  switch (WaitUntilListening(&pid_, port_, std::chrono::seconds(60))) {
    // An open port alone does not show that the address book exists, so a PROPFIND must also
    // answer 207 (Multi-Status). If it does not, the process keeps running until Stop or the
    // destructor.
    case Listening::kYes:
      // The defaults are made before the port is bound; the address book then answers.
      if (Request("PROPFIND", "/user/contacts/addressbook/", "", "application/xml") == 207) {
        return ::testing::AssertionSuccess();
      }
      return ::testing::AssertionFailure() << "xandikos has no address book at /user/contacts/addressbook/:\n"
                                           << Log();
    case Listening::kEnded:
      return ::testing::AssertionFailure() << "xandikos ended at start:\n" << Log();
    case Listening::kTimedOut:
      break;
  }
  // Stopping first lets Log() include the server's last output.
  Stop();
  return ::testing::AssertionFailure() << "xandikos did not listen on port " << port_ << " within 60 s:\n"
                                       << Log();
}

void XandikosServer::Stop() { StopServer(&pid_); }

std::string XandikosServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

int XandikosServer::Request(const std::string& method, const std::string& path, const std::string& body,
                            const std::string& content_type) {
  ProcessOptions options;
  // The body goes through standard input, so it may hold any bytes, NULs included, which an
  // argument could not. The 60 s limit exceeds the client's own 30 s socket timeout, so a silent
  // server normally shows as the client's error text.
  options.stdin_bytes = body;
  options.timeout_seconds = 60;
  const ProcessResult sent = RunPython(kClient, {method, BaseUrl(), path, content_type}, options);
  // Only a client that failed, for example on a refused connection, ends here. An HTTP error such
  // as 404 is still an answer and is returned as its number.
  if (sent.exit_status != 0) {
    ADD_FAILURE() << method << " " << path << " failed: " << sent.err;
    return -1;
  }
  return std::atoi(sent.out.c_str());
}

bool XandikosServer::MakeAddressBook(const std::string& path, const std::string& display_name) {
  // display_name goes into the XML as it is, so the caller must pass text already escaped for XML,
  // such as &amp; for an ampersand.
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<D:mkcol xmlns:D=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop>"
      "<D:resourcetype><D:collection/><CR:addressbook/></D:resourcetype>"
      "<D:displayname>" +
      display_name + "</D:displayname></D:prop></D:set></D:mkcol>\n";
  return Request("MKCOL", path, body) == 201;
}

bool XandikosServer::PutCard(const std::string& path, const std::string& vcard) {
  const int status = Request("PUT", path, vcard, "text/vcard; charset=utf-8");
  // 201 means a new card was created, 204 that an existing one was replaced.
  return status == 201 || status == 204;
}

// A log that cannot be read gives an empty string, so failure messages can use this without adding
// a failure of their own.
std::string XandikosServer::Log() const { return ReadFileIfPresent(base_ + "/log").value_or(""); }

}  // namespace testing_support
