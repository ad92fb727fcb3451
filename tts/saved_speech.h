// The whole speech of a run, grown sentence by sentence in a temporary file beside its final
// place, so that an hour of speech never has to be held in memory and the saved file is still
// replaced in one step.
#pragma once

#include <filesystem>
#include <string>

#include "text/types.h"

namespace lumoset {

// The file the speech saved under `name` (UTF-8, as typed) becomes in the saved-speech folder:
// the name with ".wav" added and every "/" and "\\" written as "_", so that no name reaches
// another folder ("..", say, becomes "...wav" beside the others). Every other character stays.
std::string savedSpeechFileName(const std::string& name);

class SavedSpeech {
  public:
    // Opens a temporary file in `folder`, starting with a 44-byte WAV header. Nothing is written
    // when the folder can't take it; appending and saving then do nothing.
    SavedSpeech(const std::filesystem::path& folder, const Bytes& emptyWavHeader);
    // Removes the temporary file unless it was saved.
    ~SavedSpeech();
    SavedSpeech(const SavedSpeech&) = delete;
    SavedSpeech& operator=(const SavedSpeech&) = delete;

    // Appends raw audio after what came before.
    void append(const Bytes& audio);

    // Fills the two sizes of the header in and renames the file to `target`, replacing a file
    // of that name. False, with the temporary file removed, when that fails.
    bool saveAs(const std::filesystem::path& target);

  private:
    std::filesystem::path temporary_;
    int fd_ = -1;
    std::uint64_t audioBytes_ = 0;
    bool failed_ = false;
};

}  // namespace lumoset
