// A private slapd for tests: configuration, certificates, loading, start, readiness and stop.
#include "support/slapd_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <thread>

#include "platform/base64.h"
#include "support/loopback_port.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

// Runs program with args in a shell that sends its output to log; the result.
ProcessResult RunLogged(const std::string& log, const std::string& program,
                        const std::vector<std::string>& args) {
  // With sh -c the word after the script becomes $0 and the rest become "$@", so the log path and
  // arguments need no quoting. exec puts the program in the shell's place, which makes the exit
  // status the program's own, and >> keeps earlier output when slapadd and slapd share one log.
  std::vector<std::string> all = {"-c", "log=\"$0\"; exec \"$@\" >>\"$log\" 2>&1", log, program};
  all.insert(all.end(), args.begin(), args.end());
  ProcessOptions options;
  options.timeout_seconds = 120;
  return RunProcess("/bin/sh", all, options);
}

// Runs openssl with args in directory; an empty string, or what went wrong.
std::string Openssl(const std::string& directory, const std::vector<std::string>& args) {
  // The directory travels as $0, and && keeps openssl from running elsewhere when cd fails.
  // Relative names such as ca.key in Start's steps therefore resolve inside directory.
  std::vector<std::string> all = {"-c", "cd \"$0\" && exec openssl \"$@\"", directory};
  all.insert(all.end(), args.begin(), args.end());
  ProcessOptions options;
  options.timeout_seconds = 60;
  const ProcessResult made = RunProcess("/bin/sh", all, options);
  // args[0] is the openssl subcommand, so args must not be empty.
  return made.exit_status == 0 ? "" : "openssl " + args[0] + " failed: " + made.err;
}

// path with every byte but letters, digits and "-._" percent-escaped, for an ldapi URL.
std::string PercentEscaped(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    // A slash is not plain: it would end the host part of the URL, where ldapi carries the whole
    // socket path.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_';
    if (plain) {
      escaped += c;
    } else {
      // Room for the percent sign, two hex digits and the NUL. The cast keeps a byte such as 0xC3
      // from being sign-extended, so it gives %C3.
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      escaped += code;
    }
  }
  return escaped;
}

}  // namespace

std::string LdifLine(const std::string& name, const std::string& value) {
  // The empty test comes first because front() and back() are undefined on an empty string.
  bool safe = value.empty() ||
              (value.front() != ' ' && value.front() != ':' && value.front() != '<' && value.back() != ' ');
  for (const char c : value) {
    // A line break would end the LDIF line early. One such byte anywhere sends the whole value to
    // Base64.
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\n' || c == '\r' || c == '\0') safe = false;
  }
  if (safe) return name + ": " + value + "\n";
  std::string encoded;
  platform::AppendBase64(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(value.data()), value.size()), &encoded);
  return name + ":: " + encoded + "\n";
}

// The server is stopped before its directory goes, since its database and log lie there. An empty
// base_ means Start made no directory.
SlapdServer::~SlapdServer() {
  Stop();
  if (!base_.empty()) {
    // With an error_code, remove_all reports a failure instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
}

::testing::AssertionResult SlapdServer::Start(const std::string& ldif, const SlapdOptions& options) {
  for (const char* program : {kSlapd, kSlapadd, kLdapsearch}) {
    if (access(program, X_OK) != 0) {
      return ::testing::AssertionFailure() << program << " is missing: run scripts/install-deps.sh";
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place. base_ is set only once it succeeds, so the destructor
  // removes nothing but a directory made here.
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/cf-slapd-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return ::testing::AssertionFailure() << "mkdtemp " << pattern;
  base_ = pattern;
  port_ = FreeLoopbackPort();
  tls_port_ = options.tls ? FreeLoopbackPort() : 0;
  if (port_ == 0 || (options.tls && tls_port_ == 0)) return ::testing::AssertionFailure() << "no free port";
  MakeDirectories(base_ + "/data", 0700);

  // The pidfile is how Start learns the PID of the detached daemon, so this line and the wait loop
  // must name the same path.
  std::string config =
      "include /etc/ldap/schema/core.schema\n"
      "include /etc/ldap/schema/cosine.schema\n"
      "include /etc/ldap/schema/inetorgperson.schema\n"
      "modulepath /usr/lib/ldap\n"
      "moduleload back_mdb\n"
      "pidfile " +
      base_ + "/slapd.pid\n" + "argsfile " + base_ + "/slapd.args\n";
  if (options.tls) {
    WriteFile(base_ + "/server.ext", "subjectAltName=" + options.tls_names + "\nbasicConstraints=CA:FALSE\n");
    // The order matters: first the authority's key and certificate, then the server's key and
    // request, then the signing that needs both. -nodes leaves the keys unencrypted, so no step
    // and no slapd start asks for a passphrase.
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=directory test authority"},
             {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              "server.key", "-out", "server.csr", "-subj", "/CN=directory test server"},
             {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
              "-out", "server.pem", "-days", "2", "-extfile", "server.ext"}}) {
      const std::string failed = Openssl(base_, step);
      if (!failed.empty()) return ::testing::AssertionFailure() << failed;
    }
    config += "TLSCACertificateFile " + base_ + "/ca.pem\nTLSCertificateFile " + base_ +
              "/server.pem\nTLSCertificateKeyFile " + base_ + "/server.key\n";
  }
  // Directives after "database" belong to that database, so the global ones, TLS included, come
  // before it. slapd uses the first access rule whose target matches: the userPassword rule must
  // precede options.access, and the catch-all must come last. maxsize is 100 * 1024 * 1024 bytes.
  config += "database mdb\nmaxsize 104857600\nsuffix \"" + std::string(kSuffix) + "\"\nrootdn \"" + kRootDn +
            "\"\nrootpw " + kRootPassword + "\ndirectory " + base_ + "/data\n" + options.limits + "\n" +
            "access to attrs=userPassword by anonymous auth by self read by * none\n" + options.access +
            "\n" + "access to * by * read\n";
  const std::string conf = base_ + "/slapd.conf";
  const std::string log = base_ + "/log";
  WriteFile(conf, config);
  WriteFile(base_ + "/data.ldif", ldif);
  // The load works on the database files directly, so it must finish before slapd opens them.
  const ProcessResult loaded = RunLogged(log, kSlapadd, {"-q", "-f", conf, "-l", base_ + "/data.ldif"});
  if (loaded.exit_status != 0) {
    return ::testing::AssertionFailure() << "slapadd failed:\n" << ReadFileIfPresent(log).value_or("");
  }
  std::string urls = LdapUrl() + "/ " + LdapiUrl() + "/";
  if (options.tls) urls += " " + LdapsUrl() + "/";
  // Without a debug option slapd detaches and its first process exits, so status 0 does not yet
  // mean that it listens. The loop below finds that out.
  const ProcessResult started = RunLogged(log, kSlapd, {"-f", conf, "-h", urls});
  if (started.exit_status != 0) {
    return ::testing::AssertionFailure() << "slapd failed to start:\n" << ReadFileIfPresent(log).value_or("");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pid_ <= 0) {
      const std::string pid = ReadFileIfPresent(base_ + "/slapd.pid").value_or("");
      // The final newline shows that the number was written whole; a missing or partial pidfile is
      // read again in the next round.
      if (!pid.empty() && pid.back() == '\n') pid_ = std::atoi(pid.c_str());
    }
    // pid_ is cleared so that Stop cannot later signal an unrelated process that was given the
    // same PID.
    if (pid_ > 0 && HasEnded(pid_)) {
      pid_ = -1;
      return ::testing::AssertionFailure() << "slapd ended at start:\n"
                                           << ReadFileIfPresent(log).value_or("");
    }
    // With TLS both ports must accept, or a test could reach for ldaps too early.
    if (pid_ > 0 && AcceptsConnections(port_) && (!options.tls || AcceptsConnections(tls_port_)))
      return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Stopping before the log is read lets the message include what slapd wrote while shutting down.
  Stop();
  return ::testing::AssertionFailure() << "slapd did not listen on port " << port_ << " within 30 s:\n"
                                       << ReadFileIfPresent(log).value_or("");
}

// StopServer sets pid_ to -1, so a second call, such as the destructor's, does nothing.
void SlapdServer::Stop() {
  // slapd runs detached, as a daemon of its own, so it is not reaped here.
  StopServer(&pid_, std::chrono::seconds(30));
}

std::string SlapdServer::LdapUrl() const { return "ldap://127.0.0.1:" + std::to_string(port_); }

std::string SlapdServer::LdapsUrl() const { return "ldaps://127.0.0.1:" + std::to_string(tls_port_); }

std::string SlapdServer::LdapiUrl() const { return "ldapi://" + PercentEscaped(base_ + "/ldapi"); }

ProcessResult SlapdServer::Search(const std::vector<std::string>& args) const {
  ProcessOptions options;
  // LDAPNOINIT keeps the client library from reading ldap.conf files and LDAP variables, so the
  // machine's settings cannot change a result. No URL is added here: args must name the server,
  // for example with -H and LdapUrl().
  options.env["LDAPNOINIT"] = "1";
  options.timeout_seconds = 120;
  return RunProcess(kLdapsearch, args, options);
}

}  // namespace testing_support
