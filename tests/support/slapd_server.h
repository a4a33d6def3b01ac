// A private directory server for tests: Debian's slapd on 127.0.0.1 at a free port (and on a socket
// of its own for ldapi), with an old-style slapd.conf, an mdb database loaded from LDIF by slapadd,
// the size limit real directories have, and optionally TLS with a certificate authority made by
// openssl. Stopped by the PID its pidfile gives: exactly the slapd it started.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

// The programs the fixture runs.
inline constexpr char kSlapd[] = "/usr/sbin/slapd";
inline constexpr char kSlapadd[] = "/usr/sbin/slapadd";
inline constexpr char kLdapsearch[] = "/usr/bin/ldapsearch";

struct SlapdOptions {
  // The size limit of every search: 500 entries for a search without paging, however many with it.
  std::string limits = "sizelimit size.soft=500 size.hard=500 size.prtotal=unlimited";
  // Access rules put before the closing "access to * by * read" (userPassword is only for binding).
  std::string access;
  // Serve ldaps on a second port and StartTLS with a certificate whose subjectAltName is tls_names,
  // signed by an authority of the fixture's own (CaFile()).
  bool tls = false;
  std::string tls_names = "IP:127.0.0.1";
};

class SlapdServer {
 public:
  // The directory's suffix and its root DN (with kRootPassword).
  static constexpr char kSuffix[] = "dc=example,dc=test";
  static constexpr char kRootDn[] = "cn=admin,dc=example,dc=test";
  static constexpr char kRootPassword[] = "root-secret-5";

  SlapdServer() = default;
  // Stops the server (if it runs) and removes its directory.
  ~SlapdServer();
  SlapdServer(const SlapdServer&) = delete;
  SlapdServer& operator=(const SlapdServer&) = delete;

  // Writes the configuration (and with options.tls the certificates), loads ldif with slapadd,
  // starts slapd and waits (bounded) until it accepts connections. Failure explains what went
  // wrong, with slapd's own output.
  ::testing::AssertionResult Start(const std::string& ldif, const SlapdOptions& options = {});
  // SIGTERM to the PID of the pidfile, a bounded wait for its end, then SIGKILL. Idempotent.
  void Stop();
  bool running() const { return pid_ > 0; }

  // "ldap://127.0.0.1:PORT", "ldaps://127.0.0.1:TLSPORT" and "ldapi://ENCODED-SOCKET-PATH".
  std::string LdapUrl() const;
  std::string LdapsUrl() const;
  std::string LdapiUrl() const;
  int port() const { return port_; }
  std::string CaFile() const { return base_ + "/ca.pem"; }
  const std::string& base() const { return base_; }

  // Runs ldapsearch (an independent client) against the server with args, LDAPNOINIT set.
  ProcessResult Search(const std::vector<std::string>& args) const;

 private:
  std::string base_;
  int port_ = 0;
  int tls_port_ = 0;
  pid_t pid_ = -1;
};

// An LDIF line "name: value", or "name:: BASE64" when value is not safe as it stands (non-ASCII
// bytes, a leading space, colon or "<", a trailing space).
std::string LdifLine(const std::string& name, const std::string& value);

}  // namespace testing_support
