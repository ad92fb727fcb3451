#include "tts/saved_speech.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

bool writeWavSizes(int fd, std::int64_t start, std::uint64_t audioBytes) {
    const auto size = static_cast<std::uint32_t>(audioBytes);
    return writeSizeAt(fd, static_cast<off_t>(start + 4), size + 36) &&
           writeSizeAt(fd, static_cast<off_t>(start + 40), size);
}

std::string savedSpeechFileName(const std::string& name) {
    std::string file = name + ".wav";
    std::replace(file.begin(), file.end(), '/', '_');
    std::replace(file.begin(), file.end(), '\\', '_');
    return file;
}

SavedSpeech::SavedSpeech(const std::filesystem::path& folder, const Bytes& emptyWavHeader,
                         std::uint64_t audioLimit)
    : file_(std::make_unique<FileInProgress>(folder)), audioLimit_(audioLimit) {
    if (!file_->valid() || !writeAllTo(file_->fd(), emptyWavHeader)) {
        error_ = errno;
    }
}

SavedSpeech::~SavedSpeech() = default;

bool SavedSpeech::append(const Bytes& audio) {
    if (error_ != 0 || tooLong()) {
        return false;
    }
    audioBytes_ += audio.size();
    if (tooLong()) {
        error_ = EFBIG;
        return false;
    }
    if (!writeAllTo(file_->fd(), audio)) {
        error_ = errno;
        return false;
    }
    return true;
}

bool SavedSpeech::saveAs(const std::filesystem::path& target) {
    if (!file_) {
        errno = EBADF;
        return false;
    }
    if (error_ == 0 && (!writeWavSizes(file_->fd(), 0, audioBytes_) || !file_->commit(target))) {
        error_ = errno;
    }
    file_.reset();
    errno = error_;
    return error_ == 0;
}

}  // namespace lumoset
