// Throughput of the record coder (Blowfish, 8-byte blocks, no chaining) on a
// 1 MiB buffer, against OpenSSL's Blowfish ECB on the same buffer and key as
// the yardstick.
#include "Coder.h"

#include <benchmark/benchmark.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// 1 MiB is a multiple of the 8-byte block, so OpenSslEcb never meets a partial block.
constexpr int kBufferSize = 1 << 20;
const QByteArray kDataKey("Zq3!vR8#mT1&kW6^pL0@xN5*cB9~hD2$"); // a 32-character data key

QByteArray MakeBuffer()
{
    QByteArray buffer(kBufferSize, Qt::Uninitialized);
    // Byte i is the low 8 bits of i*131+17: 17, 148 and 23 for i = 0, 1 and 2, so neighbouring
    // blocks differ.
    for (int i = 0; i < kBufferSize; ++i)
        buffer[i] = char(i * 131 + 17);
    return buffer;
}

void OpenSslEcb(const BF_KEY &key, QByteArray &buffer)
{
    // Encrypts in place, each 8-byte block on its own with no chaining between blocks.
    auto *p = reinterpret_cast<unsigned char *>(buffer.data());
    for (int i = 0; i < buffer.size(); i += 8)
        BF_ecb_encrypt(p + i, p + i, &key, BF_ENCRYPT);
}

BF_KEY OpenSslKey()
{
    BF_KEY key;
    BF_set_key(&key, int(kDataKey.size()), reinterpret_cast<const unsigned char *>(kDataKey.constData()));
    return key;
}

// Both sides must compute the same cipher, or the comparison means nothing.
void CheckSameCipher()
{
    QByteArray ours = MakeBuffer();
    // The copy is taken before either side encrypts, so both ciphers start from identical bytes.
    QByteArray theirs = ours;
    TCoder(kDataKey).Encrypt(ours);
    OpenSslEcb(OpenSslKey(), theirs);
    // Any mismatch ends the program with status 1 before a benchmark runs.
    if (ours != theirs) {
        std::fprintf(stderr, "record coder and OpenSSL disagree\n");
        std::exit(1);
    }
}

void BM_CoderEncrypt(benchmark::State &state)
{
    TCoder coder(kDataKey);
    QByteArray buffer = MakeBuffer();
    // Each iteration encrypts the previous iteration's output in place, and the work per pass
    // stays the same.
    for (auto _ : state) {
        coder.Encrypt(buffer.data(), kBufferSize - 1);
        // These keep the compiler from dropping the in-place writes as unused.
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBufferSize);
}

void BM_OpenSslBfEcbEncrypt(benchmark::State &state)
{
    const BF_KEY key = OpenSslKey();
    QByteArray buffer = MakeBuffer();
    for (auto _ : state) {
        OpenSslEcb(key, buffer);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBufferSize);
}

} // namespace

#pragma GCC diagnostic pop

BENCHMARK(BM_CoderEncrypt);
BENCHMARK(BM_OpenSslBfEcbEncrypt);

int main(int argc, char **argv)
{
    // This runs before argument parsing, so a disagreement stops even a run that only lists the
    // benchmarks.
    CheckSameCipher();
    benchmark::Initialize(&argc, argv);
    // Arguments left over after the library takes its own flags make the program exit with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
