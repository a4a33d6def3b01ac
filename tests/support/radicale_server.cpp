// A private radicale for tests: configuration, certificates, start, readiness, requests and stop.
#include "support/radicale_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/loopback_port.h"
#include "support/process.h"
#include "support/python.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

// Runs openssl with args in directory; an empty string, or what went wrong.
std::string Openssl(const std::string& directory, const std::vector<std::string>& args) {
  // With sh -c the word after the script becomes $0 and the rest become "$@", so the directory and
  // the arguments reach the shell as data and need no quoting. The cd lets each step name its
  // files relative to the directory, and exec makes the exit status openssl's own.
  std::vector<std::string> all = {"-c", "cd \"$0\" && exec openssl \"$@\"", directory};
  all.insert(all.end(), args.begin(), args.end());
  ProcessOptions options;
  options.timeout_seconds = 60;
  const ProcessResult made = RunProcess("/bin/sh", all, options);
  return made.exit_status == 0 ? "" : "openssl " + args[0] + " failed: " + made.err;
}

// The python3 client of the fixture: argv[1..4] are method, base URL, path and Content-Type, the
// body comes on standard input, the password in FIXTURE_PASSWORD; prints the status code.
constexpr char kClient[] = R"PY(
import base64, http.client, os, ssl, sys, urllib.parse
method, base, path, content_type, user, ca = sys.argv[1:7]
url = urllib.parse.urlsplit(base)
body = sys.stdin.buffer.read()
if url.scheme == 'https':
    connection = http.client.HTTPSConnection(url.hostname, url.port, timeout=30,
                                             context=ssl.create_default_context(cafile=ca))
else:
    connection = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
token = base64.b64encode((user + ':' + os.environ['FIXTURE_PASSWORD']).encode()).decode()
headers = {'Authorization': 'Basic ' + token, 'Content-Type': content_type}
connection.request(method, path, body=body, headers=headers)
response = connection.getresponse()
response.read()
print(response.status)
)PY";

}  // namespace

RadicaleServer::~RadicaleServer() {
  // The server goes first, because while it runs it can still write its log and collections into
  // the directory. An empty base_ means that Start made no directory, and the error_code overload
  // keeps a failed removal from throwing out of the destructor.
  Stop();
  if (!base_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
}

::testing::AssertionResult RadicaleServer::Start(const std::string& user, const std::string& password,
                                                 bool tls) {
  if (access(kRadicale, X_OK) != 0) {
    return ::testing::AssertionFailure() << kRadicale << " is missing: run scripts/install-deps.sh";
  }
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp overwrites the six X's in place, so the pattern is a mutable string. An empty TMPDIR
  // counts as unset; with TMPDIR=/var/tmp the directory is /var/tmp/cf-radicale- and six
  // characters.
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/cf-radicale-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return ::testing::AssertionFailure() << "mkdtemp " << pattern;
  // Set as soon as the directory exists, so the destructor removes it even when a later step of
  // Start fails.
  base_ = pattern;
  user_ = user;
  password_ = password;
  tls_ = tls;
  port_ = FreeLoopbackPort();
  if (port_ == 0) return ::testing::AssertionFailure() << "no free port on 127.0.0.1";

  WriteFile(base_ + "/users", user + ":" + password + "\n");
  // The password stands in the file in plain text (htpasswd_encryption = plain below), so only the
  // owner may read it.
  chmod((base_ + "/users").c_str(), 0600);
  std::string server = "[server]\nhosts = 127.0.0.1:" + std::to_string(port_) + "\n";
  if (tls) {
    // Clients connect to an IP address, and certificate verification matches that against an IP
    // entry in subjectAltName, not against the common name.
    WriteFile(base_ + "/server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    // The order matters: the first step makes the authority's key and certificate, the second the
    // server's key and signing request, and the third signs that request with the files of both.
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=faxbook test authority"},
             {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
             {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
              "-out", "server.pem", "-days", "2", "-extfile", "server.ext"}}) {
      const std::string failed = Openssl(base_, step);
      if (!failed.empty()) return ::testing::AssertionFailure() << failed;
    }
    // Appended while [server] is still the open section; after the [auth] heading below, these
    // keys would belong to the wrong one.
    server += "ssl = True\ncertificate = " + base_ + "/server.pem\nkey = " + base_ + "/server.key\n";
  }
  WriteFile(base_ + "/config", server + "[auth]\ntype = htpasswd\nhtpasswd_filename = " + base_ +
                                   "/users\nhtpasswd_encryption = plain\ndelay = 0\n"
                                   "[rights]\ntype = owner_only\n"
                                   "[storage]\nfilesystem_folder = " +
                                   StorageDirectory() +
                                   "\n[web]\ntype = none\n"
                                   "[logging]\nlevel = debug\nmask_passwords = True\n");

  const std::string log = base_ + "/log";
  const std::string config_path = base_ + "/config";
  pid_ = SpawnLogged(log, {kRadicale, "-C", config_path});
  if (pid_ < 0) return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
  // WaitUntilListening gets the address of pid_ because it reaps a server that has ended and sets
  // pid_ to -1, so running() is then false. A failed exec shows up here too, as a child that
  // ended.
  switch (WaitUntilListening(&pid_, port_, std::chrono::seconds(30))) {
    case Listening::kYes:
      return ::testing::AssertionSuccess();
    case Listening::kEnded:
      return ::testing::AssertionFailure() << "radicale ended at start:\n" << Log();
    case Listening::kTimedOut:
      break;
  }
  // After a timeout the process is still alive, so it is stopped before its log is read for the
  // message.
  Stop();
  return ::testing::AssertionFailure() << "radicale did not listen on port " << port_ << " within 30 s:\n"
                                       << Log();
}

// StopServer leaves pid_ at -1, and it returns at once for such a value, which makes a second call
// harmless.
void RadicaleServer::Stop() { StopServer(&pid_); }

std::string RadicaleServer::BaseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

int RadicaleServer::Request(const std::string& method, const std::string& path, const std::string& body,
                            const std::string& content_type) {
  ProcessOptions options;
  options.stdin_bytes = body;
  // The password travels in the environment and the body on standard input, which keeps both out
  // of the argument list.
  options.env["FIXTURE_PASSWORD"] = password_;
  options.timeout_seconds = 60;
  const ProcessResult sent =
      RunPython(kClient, {method, BaseUrl(), path, content_type, user_, tls_ ? CaFile() : ""}, options);
  // The client exits with 0 for any HTTP answer, a 404 included. A non-zero exit means that it
  // raised an exception, for instance on a refused connection or a certificate that did not
  // verify.
  if (sent.exit_status != 0) {
    ADD_FAILURE() << method << " " << path << " failed: " << sent.err;
    return -1;
  }
  return std::atoi(sent.out.c_str());
}

bool RadicaleServer::MakeAddressBook(const std::string& path, const std::string& display_name) {
  // display_name enters the XML as it stands, so the caller passes it already escaped, such as "A
  // &amp; B".
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<D:mkcol xmlns:D=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop>"
      "<D:resourcetype><D:collection/><CR:addressbook/></D:resourcetype>"
      "<D:displayname>" +
      display_name + "</D:displayname></D:prop></D:set></D:mkcol>\n";
  return Request("MKCOL", path, body) == 201;
}

bool RadicaleServer::PutCard(const std::string& path, const std::string& vcard) {
  const int status = Request("PUT", path, vcard, "text/vcard; charset=utf-8");
  // A server answers 201 for a new card and 204 for one that was replaced, so the same call serves
  // for adding and updating.
  return status == 201 || status == 204;
}

bool RadicaleServer::Delete(const std::string& path) {
  const int status = Request("DELETE", path);
  return status == 200 || status == 204;
}

std::string RadicaleServer::Log() const { return ReadFileIfPresent(base_ + "/log").value_or(""); }

std::string RadicaleServer::LogSince(size_t mark) const {
  const std::string log = Log();
  // The mark is a byte offset: with a mark of 480 and a log of 500 bytes this gives the last 20. A
  // mark at or past the end gives "", where substr would throw if it were past.
  return mark < log.size() ? log.substr(mark) : "";
}

}  // namespace testing_support
