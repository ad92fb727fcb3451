// What a recognition session asks of a recognizer, PocketSphinx's or a neural one.
#pragma once

#include <cstddef>
#include <string>

namespace lumoset::msc {

class Recognizer {
  public:
    virtual ~Recognizer() = default;
    // Takes 16 kHz samples; returns whether the recognizer hears speech at their end.
    virtual bool feed(const short* samples, std::size_t count) = 0;
    // Ends the utterance and returns its words in UTF-8, empty when none were heard.
    virtual std::string finish() = 0;
    // The engine and model, for people: "PocketSphinx · …/zh_cn", "SenseVoice · …/zh_cn".
    virtual std::string description() const = 0;
};

}  // namespace lumoset::msc
