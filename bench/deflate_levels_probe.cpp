// The compression levels of a book's document: zlib's 1..9 and libdeflate's 1..12, each stream's
// size and the median time of making it, every stream checked to inflate back to the document.
//
// Usage: deflate_levels_probe DOCUMENT [ROUNDS]   (DOCUMENT: a payload document, as faxbook prepare
// --uncompressed writes after the data file's 256-byte header; prints one line per level)
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The median of the times of rounds runs of make.
template <typename Make>
double MedianSeconds(int rounds, const Make& make) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    make();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Whether stream inflates to exactly document.
bool InflatesTo(const std::vector<unsigned char>& stream, const std::string& document) {
  std::vector<unsigned char> back(document.size());
  uLongf length = back.size();
  return uncompress(back.data(), &length, stream.data(), stream.size()) == Z_OK &&
         length == document.size() &&
         std::equal(back.begin(), back.end(), document.begin(),
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// One line of the table.
void Print(const char* coder, int level, size_t size, double seconds, bool good) {
  std::printf("%s %d: %zu bytes, %.4f s%s\n", coder, level, size, seconds,
              good ? "" : " (does not inflate back)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: deflate_levels_probe DOCUMENT [ROUNDS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "deflate_levels_probe: cannot read %s\n", argv[1]);
    return 1;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const auto* bytes = reinterpret_cast<const Bytef*>(document.data());
  for (int level = 1; level <= 9; ++level) {
    std::vector<unsigned char> stream(compressBound(document.size()));
    uLongf length = 0;
    const double seconds = MedianSeconds(rounds, [&] {
      length = stream.size();
      compress2(stream.data(), &length, bytes, document.size(), level);
    });
    stream.resize(length);
    Print("zlib", level, length, seconds, InflatesTo(stream, document));
  }
  for (int level = 1; level <= 12; ++level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (compressor == nullptr) return 1;
    std::vector<unsigned char> stream(libdeflate_zlib_compress_bound(compressor, document.size()));
    size_t length = 0;
    const double seconds = MedianSeconds(rounds, [&] {
      length = libdeflate_zlib_compress(compressor, document.data(), document.size(), stream.data(),
                                        stream.size());
    });
    libdeflate_free_compressor(compressor);
    stream.resize(length);
    Print("libdeflate", level, length, seconds, InflatesTo(stream, document));
  }
  return 0;
}
