// Upload encoding and request signing at the sizes the client meets: a long recording as WAV,
// a typical segment as M4A, and a large request body signed in full.
#include "platform/AacEncoder.h"
#include "platform/Clock.h"
#include "platform/InMemoryCredentialStore.h"
#include "platform/linux/KeychainSigningKeyStore.h"
#include "providers/ManagedInstallationIdentity.h"
#include "transports/EncodedAudio.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace talvenor;

namespace {

// Times two audio encoders and the request signer on made-up input. The audio benchmarks share
// this generated signal, and samples, encoder, keys and body are all prepared before the timed
// loops, so only the encoding or signing itself is measured. The signer is a coroutine, which the
// benchmark runs to its end with QCoro::waitFor on each pass.
std::vector<float> speechLikeSamples(int seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds) * EncodedAudio::kSampleRate);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / EncodedAudio::kSampleRate;
        // A 180 Hz tone swells and fades under a 3 Hz sine, with a fainter 1200 Hz tone on top.
        // The amplitudes add up to at most 0.5, so the samples stay well inside the range -1 to 1.
        samples[i] = float(0.4 * std::sin(2 * std::numbers::pi * 180 * t) * std::sin(2 * std::numbers::pi * 3 * t)
                           + 0.1 * std::sin(2 * std::numbers::pi * 1200 * t));
    }
    return samples;
}

void wavOf300Seconds(benchmark::State &state)
{
    const std::vector<float> samples = speechLikeSamples(300);
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodedAudio::wavData(samples));
    // Counts the bytes of the WAV output, not of the floats: two per sample plus a 44-byte header,
    // so 1,000 samples make 2,044.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(samples.size() * 2 + 44));
}
BENCHMARK(wavOf300Seconds)->Unit(benchmark::kMillisecond);

void m4aOf30Seconds(benchmark::State &state)
{
    const std::vector<float> samples = speechLikeSamples(30);
    // One encoder serves all passes, which keeps its creation out of the measured time.
    const std::unique_ptr<AacEncoder> encoder = AacEncoder::create();
    QTemporaryDir folder;
    qint64 bytes = 0;
    for (auto _ : state) {
        const M4aEncodingResult result = EncodedAudio::m4aData(samples, *encoder, folder.path());
        // The result is either the bytes or a failure; a failure ends the benchmark, so no time is
        // reported for it.
        if (!std::holds_alternative<QByteArray>(result)) {
            state.SkipWithError("M4A encoding failed");
            return;
        }
        bytes = std::get<QByteArray>(result).size();
    }
    state.counters["output_bytes"] = double(bytes);
}
BENCHMARK(m4aOf30Seconds)->Unit(benchmark::kMillisecond);

void signing10MegabyteBody(benchmark::State &state)
{
    InMemoryCredentialStore keychain;
    // The installation entry is stored before the identity is built, under the same default
    // namespace that the identity's credential store receives below.
    keychain.putItem(KeychainNamespace{}.serviceName(), QString::fromLatin1(ManagedInstallationIdentity::kInstallationAccount),
                     {"BENCH-INSTALLATION", {}, 1});
    KeychainSigningKeyStore keys(keychain);
    // The identity works on the keychain and key store declared above it; being declared last, it
    // is destroyed before them.
    ManagedInstallationIdentity identity(SecureCredentialStore(KeychainNamespace{}, keychain), keys,
                                         SystemClock::instance());
    const QByteArray body(10 * 1024 * 1024, 'a');
    const QUrl url(QStringLiteral("https://bff.example/v1/audio/transcriptions"));
    for (auto _ : state) {
        SignedRequestResult result = QCoro::waitFor(identity.signedRequest(url, "POST", body, true));
        if (!std::holds_alternative<SignedRequest>(result)) {
            state.SkipWithError("signing failed");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    // Only the body counts towards the throughput, not the address or the headers.
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}
BENCHMARK(signing10MegabyteBody)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv); // the keychain's coroutines run on its event loop
    benchmark::Initialize(&argc, argv);
    // An unknown option ends the program with status 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
