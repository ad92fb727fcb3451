// Makes the sounds of the text-to-speech window's voice-prompt buttons at build time: each
// button's caption spoken by the speech library, as fast as needed to fit its clip and padded
// with silence to the clip's exact length, and the standard click cue.
//
// make_prompt_sounds FOLDER writes prompt_1.wav, prompt_2.wav, prompt_3.wav, prompt_4.wav,
// prompt_6.wav and click.wav into FOLDER.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "audio/wav.h"
#include "speech/speech_engine.h"
#include "tts/synthesis_run.h"

namespace {

struct Prompt {
    int button;
    const char* spoken;  // UTF-8
    std::size_t bytes;   // of 16 kHz 16-bit mono sound
};

// The captions, the slash of "播放/保存" left unspoken.
const Prompt prompts[] = {{1, "播放保存", 42240},
                          {2, "暂停", 33280},
                          {3, "停止", 27520},
                          {4, "找到保存文件", 40960},
                          {6, "不使用语音提示", 44160}};

void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

std::string wav(const std::string& data, std::uint32_t rate, std::uint16_t channels) {
    const lumoset::Bytes header =
        lumoset::wavHeader(static_cast<std::uint32_t>(data.size()), rate, channels);
    return std::string(header.begin(), header.end()) + data;
}

// The whole audio of `text` at `speed` (0 to 100, sped up by the code `increase`), or empty on
// failure.
std::string speak(lumoset::SpeechEngine& engine, const char* text, int speed, int increase) {
    lumoset::VoiceSettings settings;
    settings.speed = std::to_string(speed);
    settings.encoding = "UTF8";
    settings.speedIncrease = increase;
    const lumoset::Bytes audio = lumoset::synthesizeSentence(engine, settings, text);
    return std::string(audio.begin(), audio.end());
}

// The caption at the slowest speed that fits, padded with silence to exactly `bytes`.
std::string fit(lumoset::SpeechEngine& engine, const Prompt& prompt) {
    for (int increase : {1, 2, 3}) {
        for (int speed = 50; speed <= 100; speed += 5) {
            std::string audio = speak(engine, prompt.spoken, speed, increase);
            if (!audio.empty() && audio.size() <= prompt.bytes) {
                audio.resize(prompt.bytes, '\0');
                return audio;
            }
        }
    }
    return {};
}

// A short click: a few cycles of 2.5 kHz over a little noise, dying away in about 15 ms,
// 1,287 stereo frames at 22,050 Hz (5,148 bytes).
std::string click() {
    constexpr int frames = 1287;
    constexpr double rate = 22050.0;
    std::string data;
    std::uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        const double t = i / rate;
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<double>(noise >> 16) / 32768.0 - 1.0) * 0.3;
        const double value =
            (std::sin(2.0 * M_PI * 2500.0 * t) + hiss) * std::exp(-t / 0.004) * 0.6;
        const auto sample = static_cast<std::int16_t>(std::lround(value * 32767.0));
        for (int channel = 0; channel < 2; ++channel) {
            putLittleEndian(data, static_cast<std::uint16_t>(sample), 2);
        }
    }
    return wav(data, 22050, 2);
}

bool write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_prompt_sounds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    lumoset::SpeechEngine engine(false);
    if (engine.login("lumoset") != 0) {
        std::fprintf(stderr, "make_prompt_sounds: the speech library refused the login\n");
        return 1;
    }
    for (const Prompt& prompt : prompts) {
        const std::string audio = fit(engine, prompt);
        if (audio.empty()) {
            std::fprintf(stderr, "make_prompt_sounds: \"%s\" does not fit in %zu bytes\n",
                         prompt.spoken, prompt.bytes);
            return 1;
        }
        if (!write(folder + "/prompt_" + std::to_string(prompt.button) + ".wav",
                   wav(audio, 16000, 1))) {
            return 1;
        }
    }
    return write(folder + "/click.wav", click()) ? 0 : 1;
}
