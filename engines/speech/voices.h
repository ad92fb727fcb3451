// The synthesis voices, one row each: the caption people choose a voice by, its name in a
// synthesis session's parameters, and what the library speaks it with. The program and the
// library both read this table; a voice is added by adding its row. Plain data, so that the
// program may include it beside msc.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace lumoset::msc {

struct SynthesisVoice {
    const char* caption;  // UTF-8, as the voice lists show it
    const char* name;     // voice_name of a synthesis session
    // The nearest voice eSpeak NG has: the regional Mandarin voices speak standard Mandarin
    // with a voice variant of the speaker's sex.
    const char* espeakVoice;
    int pitchLift;  // children and the cartoon voice speak higher
    char sex;       // 'f', 'm', or 0 for the child and cartoon voices
    int semitones;  // its own pitch when a single-speaker model speaks for every Mandarin voice
    // Its turn when the speakers of a neural Mandarin model are given out; -1: not Mandarin, so
    // eSpeak NG speaks it even when a model is there. Female names first, then male, so that a
    // model whose speakers alternate or group by sex gives the voices distinct speakers of every
    // kind it has even where their sexes are unknown.
    int neuralTurn;
};

// The order is that of the voice lists, whose index a synthesis names its voice by; the first
// voice is the default.
inline constexpr std::array<SynthesisVoice, 17> synthesisVoices{{
    {"普通话_小燕_青年女声", "xiaoyan", "cmn-latn-pinyin+f2", 0, 'f', 0, 0},
    {"普通话_燕平_青年女声", "yanping", "cmn-latn-pinyin+f3", 0, 'f', 1, 1},
    {"普通话_晓峰_青年男声", "xiaofeng", "cmn-latn-pinyin+m1", 0, 'm', -7, 9},
    {"普通话_晓婧_青年女声", "jinger", "cmn-latn-pinyin+f4", 0, 'f', 2, 2},
    {"普通话_唐老鸭_卡通", "donaldduck", "cmn-latn-pinyin+m3", 35, 0, -4, 12},
    {"普通话_许小宝_童声", "babyxu", "cmn-latn-pinyin+f5", 25, 0, 4, 4},
    {"普通话_楠楠_童声", "nannan", "cmn-latn-pinyin+f1", 25, 0, 5, 5},
    {"普通话_晓梦_青年女声", "xiaomeng", "cmn-latn-pinyin+f1", 0, 'f', 3, 3},
    {"台湾普通话_晓琳_青年女声", "xiaolin", "cmn-latn-pinyin+f5", 0, 'f', -1, 7},
    {"东北话_晓倩_青年女声", "xiaoqian", "cmn-latn-pinyin+f2", 5, 'f', -2, 8},
    {"四川话_晓蓉_青年女声", "xiaorong", "cmn-latn-pinyin+f4", 5, 'f', 6, 6},
    {"河南话_小坤_青年男声", "xiaokun", "cmn-latn-pinyin+m2", 0, 'm', -8, 10},
    {"湖南话_小强_青年男声", "xiaoqiang", "cmn-latn-pinyin+m4", 0, 'm', -9, 11},
    {"粤语_晓美_青年女声", "xiaomei", "yue+f2", 0, 'f', 0, -1},
    {"粤语_大龙_青年男声", "dalong", "yue+m1", 0, 'm', 0, -1},
    {"美式纯英文_Catherine_青年女声", "catherine", "en-us+f2", 0, 'f', 0, -1},
    {"美式纯英文_John_青年男声", "john", "en-us+m1", 0, 'm', 0, -1},
}};

static_assert(
    [] {
        for (std::size_t i = 0; i < synthesisVoices.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (std::string_view(synthesisVoices[i].name) == synthesisVoices[j].name ||
                    std::string_view(synthesisVoices[i].caption) == synthesisVoices[j].caption) {
                    return false;
                }
            }
        }
        return true;
    }(),
    "every voice has a name and a caption of its own");

// How many voices a neural Mandarin model speaks.
inline constexpr std::size_t neuralVoiceCount = static_cast<std::size_t>(
    std::count_if(synthesisVoices.begin(), synthesisVoices.end(),
                  [](const SynthesisVoice& voice) { return voice.neuralTurn >= 0; }));

// The neural Mandarin voices in turn order.
inline constexpr std::array<const SynthesisVoice*, neuralVoiceCount> neuralVoices = [] {
    std::array<const SynthesisVoice*, neuralVoiceCount> order{};
    for (const SynthesisVoice& voice : synthesisVoices) {
        if (voice.neuralTurn >= 0) {
            order.at(static_cast<std::size_t>(voice.neuralTurn)) = &voice;
        }
    }
    return order;
}();
// Each turn is one voice's. (Counted by turn: GCC 12 does not take comparing the table's
// addresses with null as a constant expression at every optimisation level.)
static_assert(
    [] {
        for (int turn = 0; turn < static_cast<int>(neuralVoiceCount); ++turn) {
            if (std::count_if(synthesisVoices.begin(), synthesisVoices.end(),
                              [turn](const SynthesisVoice& voice) {
                                  return voice.neuralTurn == turn;
                              }) != 1) {
                return false;
            }
        }
        return true;
    }(),
    "the neural turns run from 0 without a gap");

}  // namespace lumoset::msc
