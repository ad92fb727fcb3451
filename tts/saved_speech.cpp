#include "tts/saved_speech.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/files.h"

namespace lumoset {

namespace {

bool writeSizeAt(int fd, off_t offset, std::uint32_t value) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return ::pwrite(fd, bytes, sizeof bytes, offset) == static_cast<ssize_t>(sizeof bytes);
}

}  // namespace

std::string savedSpeechFileName(const std::string& name) {
    std::string file = name + ".wav";
    std::replace(file.begin(), file.end(), '/', '_');
    std::replace(file.begin(), file.end(), '\\', '_');
    return file;
}

SavedSpeech::SavedSpeech(const std::filesystem::path& folder, const Bytes& emptyWavHeader) {
    std::string name = (folder / ".speech-XXXXXX").native();
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
        return;
    }
    ::fchmod(fd_, 0644);
    temporary_ = name;
    failed_ = !writeAllTo(fd_, emptyWavHeader);
}

SavedSpeech::~SavedSpeech() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
    }
}

void SavedSpeech::append(const Bytes& audio) {
    if (fd_ < 0 || failed_) {
        return;
    }
    failed_ = !writeAllTo(fd_, audio);
    audioBytes_ += audio.size();
}

bool SavedSpeech::saveAs(const std::filesystem::path& target) {
    if (fd_ < 0) {
        return false;
    }
    // The header's sizes are 32-bit; a WAV file can't say more.
    const auto size = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(audioBytes_, std::numeric_limits<std::uint32_t>::max() - 36));
    const bool complete = !failed_ && writeSizeAt(fd_, 4, size + 36) && writeSizeAt(fd_, 40, size);
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!complete || !closed || std::rename(temporary_.c_str(), target.c_str()) != 0) {
        ::unlink(temporary_.c_str());
        return false;
    }
    return true;
}

}  // namespace lumoset
