// The whole speech of a run, grown sentence by sentence in a temporary file beside its final
// place (unnamed where the file system allows), so that an hour of speech never has to be held
// in memory and the saved file is still replaced in one step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "text/types.h"

namespace lumoset {

// The file the speech saved under `name` (UTF-8, as typed) becomes in the saved-speech folder:
// the name with ".wav" added and every "/" and "\\" written as "_", so that no name reaches
// another folder ("..", say, becomes "...wav" beside the others). Every other character stays.
std::string savedSpeechFileName(const std::string& name);

class FileInProgress;

// The most audio a WAV file can say the size of: its RIFF size, 36 bytes more, is 32-bit.
inline constexpr std::uint64_t wavAudioLimit = std::numeric_limits<std::uint32_t>::max() - 36;

// Fills in the two sizes of the 44-byte WAV header at `start` of the open file `fd` for
// `audioBytes` of audio (at most wavAudioLimit); false when they can't be written.
bool writeWavSizes(int fd, std::int64_t start, std::uint64_t audioBytes);

class SavedSpeech {
  public:
    // Opens a temporary file in `folder`, starting with a 44-byte WAV header. Nothing is written
    // when the folder can't take it; appending and saving then do nothing. More than
    // `audioLimit` bytes of audio can't be saved.
    SavedSpeech(const std::filesystem::path& folder, const Bytes& emptyWavHeader,
                std::uint64_t audioLimit = wavAudioLimit);
    // Removes the temporary file unless it was saved.
    ~SavedSpeech();
    SavedSpeech(const SavedSpeech&) = delete;
    SavedSpeech& operator=(const SavedSpeech&) = delete;

    // Appends raw audio after what came before; false once the speech can't be saved any more
    // (a write failed, or it would pass the limit).
    bool append(const Bytes& audio);

    // The bytes of audio appended.
    std::uint64_t audioBytes() const { return audioBytes_; }
    // Whether the audio went past the limit.
    bool tooLong() const { return audioBytes_ > audioLimit_; }
    // Whether the speech can no longer be saved (too long, or the file failed).
    bool failed() const { return error_ != 0; }

    // Fills the two sizes of the header in and renames the file to `target`, replacing a file
    // of that name. False, with errno set and the temporary file removed, when that fails.
    bool saveAs(const std::filesystem::path& target);

  private:
    std::unique_ptr<FileInProgress> file_;
    std::uint64_t audioLimit_;
    std::uint64_t audioBytes_ = 0;
    int error_ = 0;  // the errno of the first failure
};

}  // namespace lumoset
