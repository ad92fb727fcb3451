#include "tests/tts/window_fixture.h"

#include <QApplication>
#include <QSettings>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/globals.h"
#include "platform/companion_library.h"
#include "platform/files.h"
#include "platform/pump.h"
#include "platform/run_directory.h"
#include "tts/synthesis_run.h"

namespace lumoset::test {

namespace fs = std::filesystem;

namespace {

fs::path deviceFile() {
    return fs::path(std::getenv("TMPDIR")) / "device.raw";
}

}  // namespace

Bytes rampAudio(int k, double seconds) {
    const auto samples = static_cast<std::size_t>(seconds * 16000);
    Bytes audio(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
        const auto value = static_cast<std::int16_t>(k * 4000 + 3000 * i / samples);
        audio[2 * i] = static_cast<unsigned char>(value & 0xFF);
        audio[2 * i + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    }
    return audio;
}

int bandOf(std::int16_t sample) {
    // A little below a band's bottom still counts: the resampler rounds at the edges.
    return sample < 2000 ? 0 : (sample + 500) / 4000;
}

void SynthesisWindowTest::SetUpTestSuite() {
    static const bool installed = [] {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", deviceFile().c_str(), 1);
        fakeSpeech::install();
        return true;
    }();
    (void)installed;
    createGlobals();
}

void SynthesisWindowTest::TearDownTestSuite() {
    finishSpeechSynthesis(10000);
    releaseGlobals();
}

void SynthesisWindowTest::SetUp() {
    // Each test's window starts with the voice settings of a first run.
    QSettings(QStringLiteral("lumoset"), QStringLiteral("lumoset")).clear();
    setRunDirectory(run_.path());
    ensureFolder(cacheFolder());
    fakeSpeech::reset();
    owner_ = new QWidget;
    // What an earlier test played may still be on its way to the device (a device buffer or
    // two): this test's output begins after it, at a tenth of a second of silence.
    waitPumping(250);
    waitUntil([&] {
        const std::string bytes = readFile(deviceFile());
        outputStart_ = bytes.size();
        const std::size_t tail = std::min<std::size_t>(bytes.size(), 4410 * 4);
        return bytes.size() >= tail && std::all_of(bytes.end() - static_cast<std::ptrdiff_t>(tail),
                                                   bytes.end(), [](char c) { return c == 0; });
    });
}

void SynthesisWindowTest::TearDown() {
    if (window_) {
        window_->close();
    }
    EXPECT_TRUE(finishSpeechSynthesis(10000));
    delete owner_;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The next test starts afresh.
    paused = 0;
    currentStream = 0;
}

SpeechSynthesisWindow* SynthesisWindowTest::openWindow(bool waitForGreeting) {
    owner_->hide();
    window_ = new SpeechSynthesisWindow(owner_);
    window_->show();
    if (waitForGreeting) {
        EXPECT_TRUE(waitUntil([&] { return window_->greeted(); }));
    }
    return window_;
}

void SynthesisWindowTest::scriptSentences(const std::vector<Bytes>& audios) {
    for (const Bytes& audio : audios) {
        fakeSpeech::script("QTTSAudioGet", toText(audio), 2);
    }
}

bool SynthesisWindowTest::waitForRunEnd() {
    return waitUntil([] { return !synthesisRunBusy(); }, std::chrono::seconds(30));
}

std::vector<std::int16_t> SynthesisWindowTest::deviceOutput() const {
    const std::string bytes = readFile(deviceFile());
    std::vector<std::int16_t> left;
    for (std::size_t at = outputStart_; at + 4 <= bytes.size(); at += 4) {
        std::int16_t sample;
        std::memcpy(&sample, bytes.data() + at, 2);
        left.push_back(sample);
    }
    return left;
}

// The stretches of one band; the few samples a resampler leaves between two levels are no
// stretch of their own.
std::vector<SynthesisWindowTest::Stretch> SynthesisWindowTest::stretches() const {
    const std::vector<std::int16_t> output = deviceOutput();
    std::vector<Stretch> found;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= output.size(); ++i) {
        if (i < output.size() && bandOf(output[i]) == bandOf(output[start])) {
            continue;
        }
        if (bandOf(output[start]) != 0 && i - start >= 200) {
            found.push_back({bandOf(output[start]), start, i});
        }
        start = i;
    }
    return found;
}

std::vector<int> SynthesisWindowTest::bandsHeard() const {
    std::vector<int> bands;
    for (const Stretch& stretch : stretches()) {
        if (bands.empty() || bands.back() != stretch.band) {
            bands.push_back(stretch.band);
        }
    }
    return bands;
}

std::size_t SynthesisWindowTest::framesHeard(int band) const {
    std::size_t frames = 0;
    for (const Stretch& stretch : stretches()) {
        frames += stretch.band == band ? stretch.end - stretch.start : 0;
    }
    return frames;
}

bool SynthesisWindowTest::rampsOnlyRise() const {
    const std::vector<std::int16_t> output = deviceOutput();
    for (const Stretch& stretch : stretches()) {
        // A step back of more than the resampler's ripple, within the band, is a part heard
        // again; the ringing where a sound starts or stops is no step back, and neither is a
        // sample that drops out of the band (a slow sanitizer build can miss a device buffer).
        for (std::size_t i = stretch.start + 16; i + 16 < stretch.end; ++i) {
            const bool inBand =
                bandOf(output[i]) == stretch.band && bandOf(output[i - 1]) == stretch.band;
            if (inBand && output[i] < output[i - 1] - 40) {
                ADD_FAILURE() << "band " << stretch.band << " steps back from " << output[i - 1]
                              << " to " << output[i] << " at frame " << i - stretch.start << " of "
                              << stretch.end - stretch.start;
                return false;
            }
        }
    }
    return true;
}

fs::path SynthesisWindowTest::savedFile(const std::string& name) const {
    return audioFolder() / (name + ".wav");
}

std::string parameterString(const std::string& voice, int speed, int volume, int pitch,
                            const std::string& encoding) {
    return "engine_type=,voice_name=" + voice + ",speed=" + std::to_string(speed) +
           ",volume=" + std::to_string(volume) + ",pitch=" + std::to_string(pitch) +
           ",tts_res_path=fo|common.jet|0|1024;fo| xiaoyan.jet|0|1024,rdn=,rcn=,text_encoding=" +
           encoding + ",sample_rate=,background_sound=,aue=,ttp=,speed_increase=1,effect=";
}

}  // namespace lumoset::test
