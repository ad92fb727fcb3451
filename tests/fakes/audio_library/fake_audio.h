// Tests' handle on the fake audio library: putting it where the program looks for the audio
// library, reading the calls it recorded and queueing its answers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumoset::test {

// Carries the fake as the audio library's image and writes it into the library folder as the
// program would. Call before anything binds the audio library.
void installFakeAudioLibrary();

// Installs the fake before the first test of an executable:
// ::testing::AddGlobalTestEnvironment(new test::FakeAudioEnvironment).
class FakeAudioEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { installFakeAudioLibrary(); }
};

// The calls recorded since the last clear, one string each: "BASS_ChannelPlay(7, 1)".
std::vector<std::string> fakeAudioCalls();
void clearFakeAudio();

// Queues the result of the next call of `function`.
void answerFakeAudio(const std::string& function, double result);
// Queues the next tags text; `none` makes the next call return null.
void answerFakeAudioTags(const std::string& text, bool none = false);
// Queues what the next data call writes and returns.
void answerFakeAudioData(const std::vector<float>& magnitudes, int result = 512);

}  // namespace lumoset::test
