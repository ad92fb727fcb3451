#include "engines/speech/espeak_synthesizer.h"

#include <espeak-ng/speak_lib.h>
#include <soxr.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/speech/msc_errors.h"

namespace lumoset::msc {

static_assert(std::endian::native == std::endian::little, "PCM is handed out as stored");

namespace {

std::mutex espeakMutex;
int espeakRate = 0;  // eSpeak NG's own sample rate once initialised, -1 when that failed
// The voice eSpeak NG holds. Choosing a voice reads its language's whole dictionary (1.6 MB for
// Mandarin), so the same voice sentence after sentence is chosen once.
std::string chosenVoice;

// eSpeak NG's output brought to the session's rate on a thread of its own while eSpeak NG goes
// on, so that on two processors a sentence costs about its synthesis alone.
class Resampler {
  public:
    Resampler(int from, int to) : ratio_(static_cast<double>(to) / from) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        soxr_ = soxr_create(from, to, 1, &error, &io, &quality, nullptr);
        failed_ = error != nullptr;
        thread_ = std::thread([this] { run(); });
    }
    ~Resampler() {
        if (thread_.joinable()) {
            end();
            thread_.join();
        }
        soxr_delete(soxr_);
    }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    void feed(const short* samples, int count) {
        std::lock_guard lock(mutex_);
        pending_.emplace_back(samples, samples + count);
        changed_.notify_one();
    }

    // Ends the signal and hands over all of it, resampled; false when the resampler failed.
    bool finish(std::string& audio) {
        end();
        thread_.join();
        thread_ = std::thread();
        if (!failed_) {
            audio.append(reinterpret_cast<const char*>(output_.data()),
                         output_.size() * sizeof(short));
        }
        return !failed_;
    }

  private:
    void end() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_one();
    }

    // Resamples `count` samples, or with none flushes the filter's tail.
    void process(const short* samples, std::size_t count) {
        for (;;) {
            const std::size_t room = static_cast<std::size_t>(count * ratio_) + 256;
            const std::size_t at = output_.size();
            output_.resize(at + room);
            std::size_t produced = 0;
            failed_ = failed_ || soxr_process(soxr_, samples, count, nullptr, output_.data() + at,
                                              room, &produced) != nullptr;
            output_.resize(at + produced);
            // The input is taken whole at once; the tail comes out until there is no more.
            if (failed_ || samples != nullptr || produced == 0) {
                return;
            }
        }
    }

    void run() {
        for (;;) {
            std::vector<short> chunk;
            bool last = false;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !pending_.empty() || ended_; });
                if (!pending_.empty()) {
                    chunk = std::move(pending_.front());
                    pending_.pop_front();
                } else {
                    last = true;
                }
            }
            if (failed_) {
                continue;
            }
            if (last) {
                process(nullptr, 0);
                return;
            }
            process(chunk.data(), chunk.size());
        }
    }

    const double ratio_;
    soxr_t soxr_ = nullptr;
    bool failed_ = false;  // set before the thread starts, then only by it
    std::vector<short> output_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<short>> pending_;
    bool ended_ = false;
    std::thread thread_;
};

int collectSamples(short* samples, int count, espeak_EVENT* events) {
    if (samples != nullptr && count > 0) {
        static_cast<Resampler*>(events->user_data)->feed(samples, count);
    }
    return 0;
}

// Runs eSpeak NG under the process-wide lock; its output goes to a resampler to `rate` Hz,
// made once eSpeak NG's own rate is known.
int runEspeak(const SynthesisSettings& settings, const std::string& utf8,
              std::unique_ptr<Resampler>& resampler) {
    std::lock_guard lock(espeakMutex);
    if (espeakRate == 0) {
        espeakRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, 0);
        if (espeakRate <= 0) {
            espeakRate = -1;
        } else {
            espeak_SetSynthCallback(collectSamples);
        }
    }
    if (espeakRate < 0) {
        return MSC_ERROR_ENGINE;
    }
    if (settings.voice != chosenVoice) {
        chosenVoice.clear();
        if (espeak_SetVoiceByName(settings.voice.c_str()) != EE_OK) {
            return MSC_ERROR_ENGINE;
        }
        chosenVoice = settings.voice;
    }
    espeak_SetParameter(espeakRATE, settings.wordsPerMinute, 0);
    espeak_SetParameter(espeakVOLUME, settings.volume, 0);
    espeak_SetParameter(espeakPITCH, settings.pitch, 0);
    resampler = std::make_unique<Resampler>(espeakRate, settings.sampleRate);
    const espeak_ERROR result = espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0,
                                             espeakCHARS_UTF8, nullptr, resampler.get());
    return result == EE_OK ? MSC_OK : MSC_ERROR_ENGINE;
}

}  // namespace

int synthesizeSpeech(const SynthesisSettings& settings, const std::string& utf8,
                     std::string& audio) {
    if (utf8.empty()) {
        return MSC_OK;
    }
    // eSpeak NG reads text only up to a zero character.
    std::string text = utf8;
    std::replace(text.begin(), text.end(), '\0', ' ');
    std::unique_ptr<Resampler> resampler;
    if (const int error = runEspeak(settings, text, resampler); error != MSC_OK) {
        return error;
    }
    return resampler->finish(audio) ? MSC_OK : MSC_ERROR_ENGINE;
}

}  // namespace lumoset::msc
