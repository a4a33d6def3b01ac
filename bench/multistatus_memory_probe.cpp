// A probe of the CardDAV listing's memory: the peak resident size of reading one large multistatus.
//
// Usage: multistatus_memory_probe COUNT builds, in memory and 16 KiB at a time as the transport
// fills its body, the answer a server gives to a listing of COUNT cards (each response an href and
// an ETag in a propstat, as a PROPFIND of Depth 1 lists them), reads it with ParseMultistatus within
// the limits of an answer about a collection's members, and prints one line: the body's bytes, the
// resources read, the seconds of the reading, and the peak resident size after building the body
// and after reading it (MiB, VmHWM of /proc/self/status). Run as a fresh process for each count
// (under /usr/bin/time -v for the kernel's own figure).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "carddav/collection_sync.h"
#include "carddav/multistatus.h"

namespace {

// The process's peak resident size so far, in MiB; 0 when the kernel does not tell.
double PeakMib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The listing of count cards, appended to body in pieces of about 16 KiB.
void BuildListing(size_t count, std::string* body) {
  std::string piece =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<multistatus xmlns=\"DAV:\">"
      "<response><href>/alice/book/</href><propstat><prop><resourcetype><collection/></resourcetype>"
      "</prop><status>HTTP/1.1 200 OK</status></propstat></response>";
  char name[96];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "%08zx-6b1e-4c3a-9f2d-%012zx", i, i * 2654435761u);
    piece += "<response><href>/alice/book/";
    piece += name;
    piece += ".vcf</href><propstat><prop><resourcetype/><getetag>\"";
    piece += name;
    piece += "\"</getetag></prop><status>HTTP/1.1 200 OK</status></propstat></response>";
    if (piece.size() >= 16384) {
      body->append(piece);
      piece.clear();
    }
  }
  piece += "</multistatus>\n";
  body->append(piece);
}

}  // namespace

// Builds, measures, reads, measures; exit 1 when the body is refused, 2 on a bad argument.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: multistatus_memory_probe COUNT\n");
    return 2;
  }
  const size_t count = std::strtoull(argv[1], nullptr, 10);
  std::string body;
  BuildListing(count, &body);
  const double built = PeakMib();
  const auto start = std::chrono::steady_clock::now();
  const platform::Result<carddav::Multistatus> read =
      carddav::ParseMultistatus(body, carddav::kMemberAnswerLimits);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!read) {
    std::printf("%zu bytes: refused: %s\n", body.size(), platform::Describe(read.error()).c_str());
    return 1;
  }
  std::printf("%zu bytes, %zu resources, %.2f s; peak %.0f MiB with the body, %.0f MiB after reading\n",
              body.size(), read->resources.size(), took.count(), built, PeakMib());
  return 0;
}
