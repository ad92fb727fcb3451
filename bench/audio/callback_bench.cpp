// How long the device's thread spends in the mixer for each block while a file stream plays:
// the worst, the 99th percentile and the mean over 10,000 callbacks.
//
// The device is SDL's disk driver writing to /dev/null, paced at about five times real time so
// that 10,000 blocks (about four minutes of sound) take under a minute. The stream is a 22,050 Hz
// mono file, so every chunk is read and resampled; the file is dropped from the page cache before
// playing and every 50 ms while it plays, so its reads go to the disk as they would for a sound
// nobody has touched lately. Blocks the stream could not fill are counted as gaps.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engines/audio/byte_source.h"
#include "engines/audio/mixer.h"
#include "engines/audio/output_device.h"
#include "engines/audio/wav_format.h"
#include "tests/audio/wav_builder.h"

namespace {

// Printed with the run's context, so that the output says what is measured and against what.
[[maybe_unused]] const bool described =
    (benchmark::AddCustomContext(
         "measures",
         "time the device thread spends mixing per block over 10,000 blocks while a 22,050 Hz mono "
         "file stream plays from a cold page cache (worst, 99th percentile, mean, gaps)"),
     true);

using Clock = std::chrono::steady_clock;
using namespace lumoset::audio;

constexpr int deviceRate = 44100;
constexpr int fileRate = 22050;
constexpr std::size_t callbacks = 10000;
constexpr std::size_t blockFrames = 1024;  // the SDL device's block

std::string scratchFile(const char* name) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + name;
}

// Enough sound for every callback, plus a little.
std::string writeLongWav() {
    const std::size_t frames = callbacks * blockFrames / 2 + fileRate;
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = static_cast<std::int16_t>(4000 + (i % 200) * 40);  // never silent
    }
    const lumoset::Bytes wav = lumoset::test::makeWav16(fileRate, 1, samples);
    const std::string path = scratchFile("lumoset-callback-bench.wav");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, wav.data(), wav.size()) != static_cast<ssize_t>(wav.size()) ||
        ::fsync(fd) != 0) {
        std::abort();
    }
    ::close(fd);
    return path;
}

void dropFromPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void CallbackWithAFileStreamPlaying(benchmark::State& state) {
    const std::string path = writeLongWav();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    ::setenv("SDL_DISKAUDIODELAY", "4", 1);  // ms between blocks of 23 ms

    for (auto _ : state) {
        std::vector<double> seconds(callbacks);
        std::atomic<std::size_t> done{0};
        std::atomic<std::size_t> gaps{0};
        Mixer& m = mixer();
        const auto timed = [&](float* out, std::size_t frames) {
            const auto start = Clock::now();
            m.render(out, frames);
            const std::chrono::duration<double> took = Clock::now() - start;
            const std::size_t n = done.load();
            bool playing = false;
            {
                std::lock_guard lock(m.state);
                playing = !m.streams.empty();
            }
            if (playing && n < callbacks) {
                seconds[n] = took.count();
                if (out[0] == 0.0f || out[2 * frames - 1] == 0.0f) {
                    ++gaps;
                }
                done = n + 1;
            }
        };
        auto device = openOutputDevice(-1, deviceRate, timed);
        if (!device) {
            state.SkipWithError("the disk device would not open");
            return;
        }
        {
            std::lock_guard lock(m.state);
            m.rate = deviceRate;
            m.startReadAhead();
        }
        dropFromPageCache(path);
        auto source = openFileSource(path, 0, 0);
        const WavHeader header = readWavHeader(*source);
        auto stream = std::make_unique<Stream>(std::move(source), header.layout, deviceRate);
        stream->fill();
        {
            std::lock_guard loading(m.loadMutex);
            std::lock_guard lock(m.state);
            stream->play(false);
            m.add(std::move(stream));
        }
        while (done.load() < callbacks) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            dropFromPageCache(path);
        }
        std::unique_ptr<ReadAhead> readAhead;
        decltype(m.streams) streams;
        {
            std::lock_guard lock(m.state);
            readAhead = std::move(m.readAhead);
        }
        readAhead.reset();
        device.reset();
        {
            std::lock_guard loading(m.loadMutex);
            std::lock_guard lock(m.state);
            streams.swap(m.streams);
        }
        std::sort(seconds.begin(), seconds.end());
        double total = 0;
        for (const double s : seconds) {
            total += s;
        }
        state.counters["worst_ms"] = seconds.back() * 1000;
        state.counters["p99_ms"] = seconds[callbacks * 99 / 100] * 1000;
        state.counters["mean_us"] = total / callbacks * 1e6;
        state.counters["gaps"] = static_cast<double>(gaps.load());
    }
    ::unlink(path.c_str());
}
BENCHMARK(CallbackWithAFileStreamPlaying)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
