// A download into a file over the process's transport: written as it arrives, picked up where
// it broke off with a Range request, bounded in size, and cancellable.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace lumoset {

struct DownloadRequest {
    std::string url;  // "http://" or "https://"
    // The file written. One already there is taken as the start of the body and resumed.
    std::filesystem::path file;
    // The most the body may hold; a longer one fails the download.
    std::uint64_t maxBytes = 0;
    // Further exchanges after one that broke off having moved the download on.
    int retries = 5;
    const std::atomic<bool>* cancelled = nullptr;
    // Bytes in the file so far and the body's whole size (0 while unknown), as they change.
    std::function<void(std::uint64_t received, std::uint64_t total)> progress;
};

struct DownloadResult {
    bool ok = false;
    bool cancelled = false;
    std::string problem;  // why it failed, for people (UTF-8)
    std::uint64_t size = 0;
};

// Fetches `request.url` into `request.file`. The file holds the body's start after a failure
// (so a later call resumes it) and the whole body after success.
DownloadResult downloadToFile(const DownloadRequest& request);

}  // namespace lumoset
