// What the model tests serve and install: archives made on the spot from the small neural test
// models (or from anything else), served over HTTP or HTTPS on loopback with Range requests
// answered, and the state of a models folder to compare before and after.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/http/raw_server.h"

namespace lumoset::test {

struct ArchiveEntry {
    enum class Type { file, folder, symlink, hardlink };
    ArchiveEntry(std::string path, std::string data = {}, Type type = Type::file,
                 std::string target = {})
        : path(std::move(path)), data(std::move(data)), type(type), target(std::move(target)) {}
    std::string path;
    std::string data;  // a file's bytes
    Type type = Type::file;
    std::string target;  // a link's
};

// The folder of the small neural test models (LUMOSET_NEURAL_TEST_MODELS); empty when unset.
std::filesystem::path neuralModels();

// `count` bytes that won't compress, always the same.
std::string incompressible(std::size_t count);

// A tar.bz2 archive of `entries`, as bytes.
std::string makeArchive(const std::vector<ArchiveEntry>& entries);

// The files of `folder` as entries below `top`/.
std::vector<ArchiveEntry> entriesOf(const std::filesystem::path& folder, const std::string& top);

// Every path below `folder` with its size ("-" for a folder, "->target" for a link), sorted.
std::vector<std::string> snapshot(const std::filesystem::path& folder);

// A loopback server of files by path. A request with "Range: bytes=N-" gets 206 and the rest.
// `cut` (when set) decides, per request, after how many body bytes the answer stops and the
// connection closes: a download broken off.
class ModelServer {
  public:
    explicit ModelServer(const fake::TlsIdentity* tls = nullptr);
    void serve(const std::string& path, std::string bytes);
    // Answers `path` with a 302 to `target` (with a body of its own, as release hosts send).
    void redirect(const std::string& path, const std::string& target);
    std::function<std::size_t(int request, std::size_t bodyLength)> cut;
    // Holds every answer open after this many body bytes, sending nothing more. Set by the test
    // while the server's threads answer.
    std::atomic<std::size_t> holdAfter{0};
    std::string url(const std::string& path) const { return server_.url(path); }
    std::vector<fake::ReceivedRequest> requests() const { return server_.requests(); }

  private:
    fake::Reply answer(const fake::ReceivedRequest& request);
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::string> redirects_;
    int count_ = 0;
    fake::RawServer server_;
};

}  // namespace lumoset::test
