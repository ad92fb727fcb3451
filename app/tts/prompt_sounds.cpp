#include "app/tts/prompt_sounds.h"

#include <cstdint>

extern "C" {
extern const unsigned char lumoset_prompt_1[], lumoset_prompt_2[], lumoset_prompt_3[],
    lumoset_prompt_4[], lumoset_prompt_6[], lumoset_click_cue[];
extern const std::uint64_t lumoset_prompt_1_size, lumoset_prompt_2_size, lumoset_prompt_3_size,
    lumoset_prompt_4_size, lumoset_prompt_6_size, lumoset_click_cue_size;
}

namespace lumoset {

namespace {

Bytes copy(const unsigned char* start, std::uint64_t size) {
    return Bytes(start, start + size);
}

}  // namespace

Bytes promptClip(int button) {
    switch (button) {
        case 1:
            return copy(lumoset_prompt_1, lumoset_prompt_1_size);
        case 2:
            return copy(lumoset_prompt_2, lumoset_prompt_2_size);
        case 3:
            return copy(lumoset_prompt_3, lumoset_prompt_3_size);
        case 4:
            return copy(lumoset_prompt_4, lumoset_prompt_4_size);
        case 6:
            return copy(lumoset_prompt_6, lumoset_prompt_6_size);
        default:
            return {};
    }
}

Bytes clickCue() {
    return copy(lumoset_click_cue, lumoset_click_cue_size);
}

}  // namespace lumoset
