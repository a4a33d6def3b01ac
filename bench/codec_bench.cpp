// Throughput of the Base64 codec: encoding and decoding 1 KiB, 1 MiB and 64 MiB, in bytes per second.
//
// Bytes processed are the operation's input: payload bytes for the encoder, Base64 characters for
// the decoders. Every input is checked once before it is timed (the decoded text must give back the
// payload), so a broken codec cannot post a number.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec/convert_base64.h"

namespace {

// Frees a buffer of the C heap.
struct FreeDeleter {
  void operator()(void* buffer) const { std::free(buffer); }
};

// size pseudo-random bytes (a fixed seed, so every run times the same input).
std::vector<uint8_t> Payload(size_t size) {
  std::mt19937_64 generator(0x5eed);
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t word = generator();
    std::memcpy(bytes.data() + i, &word, size - i < 8 ? size - i : 8);
  }
  return bytes;
}

// One timed input: the payload and its Base64 text.
struct Sample {
  std::vector<uint8_t> payload;
  std::unique_ptr<char, FreeDeleter> text;
  size_t text_length = 0;
};

// Builds and checks the sample of state.range(0) bytes; false (state marked as failed) when it cannot.
bool MakeSample(benchmark::State& state, Sample& sample) {
  sample.payload = Payload(static_cast<size_t>(state.range(0)));
  sample.text.reset(codec::ConvertBase64::encodeCreateCstring(sample.payload.data(),
                                                              static_cast<int32_t>(sample.payload.size())));
  if (!sample.text) {
    state.SkipWithError("encodeCreateCstring gave no text");
    return false;
  }
  sample.text_length = std::strlen(sample.text.get());
  int32_t count = 0;
  std::unique_ptr<uint8_t, FreeDeleter> back(
      codec::ConvertBase64::decodeCreateBinary(sample.text.get(), &count));
  if (!back || static_cast<size_t>(count) != sample.payload.size() ||
      std::memcmp(back.get(), sample.payload.data(), sample.payload.size()) != 0) {
    state.SkipWithError("the decoded text does not give back the payload");
    return false;
  }
  return true;
}

// encodeCreateCstring: allocation of the text and one pass of the encoder.
void BM_EncodeCreateCstring(benchmark::State& state) {
  Sample sample;
  if (!MakeSample(state, sample)) return;
  const auto size = static_cast<int32_t>(sample.payload.size());
  for (auto _ : state) {
    std::unique_ptr<char, FreeDeleter> text(
        codec::ConvertBase64::encodeCreateCstring(sample.payload.data(), size));
    benchmark::DoNotOptimize(text.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

// decodeCstring: one pass of the decoder into a buffer allocated once.
void BM_DecodeCstring(benchmark::State& state) {
  Sample sample;
  if (!MakeSample(state, sample)) return;
  std::vector<uint8_t> destination(
      static_cast<size_t>(codec::ConvertBase64::DecodedBufferSize(static_cast<int32_t>(sample.text_length))));
  for (auto _ : state) {
    const int32_t count = codec::ConvertBase64::decodeCstring(sample.text.get(), destination.data());
    benchmark::DoNotOptimize(count);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sample.text_length));
}

// decodeCreateBinary: measuring the text, allocating the buffer and decoding into it.
void BM_DecodeCreateBinary(benchmark::State& state) {
  Sample sample;
  if (!MakeSample(state, sample)) return;
  for (auto _ : state) {
    int32_t count = 0;
    std::unique_ptr<uint8_t, FreeDeleter> bytes(
        codec::ConvertBase64::decodeCreateBinary(sample.text.get(), &count));
    benchmark::DoNotOptimize(bytes.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sample.text_length));
}

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * 1024;

BENCHMARK(BM_EncodeCreateCstring)->Arg(kKiB)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeCstring)->Arg(kKiB)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeCreateBinary)->Arg(kKiB)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
