#include "tests/models/model_server.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "tests/support/test_support.h"

namespace lumoset::test {

namespace fs = std::filesystem;

fs::path neuralModels() {
    const char* folder = std::getenv("LUMOSET_NEURAL_TEST_MODELS");
    return folder != nullptr ? fs::path(folder) : fs::path();
}

std::string incompressible(std::size_t count) {
    std::mt19937 random(34);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

std::string makeArchive(const std::vector<ArchiveEntry>& entries) {
    char name[] = "/tmp/lumoset-archive-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) {
        throw std::runtime_error("archive file");
    }
    ::close(fd);
    archive* writer = archive_write_new();
    archive_write_add_filter_bzip2(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_filename(writer, name);
    for (const ArchiveEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        switch (item.type) {
            case ArchiveEntry::Type::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
                break;
            case ArchiveEntry::Type::folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, 0755);
                break;
            case ArchiveEntry::Type::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_perm(entry, 0777);
                archive_entry_set_symlink(entry, item.target.c_str());
                break;
            case ArchiveEntry::Type::hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                archive_entry_set_hardlink(entry, item.target.c_str());
                break;
        }
        archive_write_header(writer, entry);
        if (item.type == ArchiveEntry::Type::file && !item.data.empty()) {
            archive_write_data(writer, item.data.data(), item.data.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    std::string bytes = readFile(name);
    ::unlink(name);
    return bytes;
}

std::vector<ArchiveEntry> entriesOf(const fs::path& folder, const std::string& top) {
    std::vector<ArchiveEntry> entries{{top, {}, ArchiveEntry::Type::folder, {}}};
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        entries.push_back({top + "/" + fs::relative(file, folder).string(), readFile(file)});
    }
    return entries;
}

std::vector<std::string> snapshot(const fs::path& folder) {
    std::vector<std::string> state;
    if (!fs::exists(fs::symlink_status(folder))) {
        return {"(none)"};
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) {
            state.push_back(name + " ->" + fs::read_symlink(entry.path()).string());
        } else if (entry.is_directory()) {
            state.push_back(name + " -");
        } else {
            state.push_back(name + " " + std::to_string(entry.file_size()));
        }
    }
    std::sort(state.begin(), state.end());
    return state;
}

ModelServer::ModelServer(const fake::TlsIdentity* tls)
    : server_([this](const fake::ReceivedRequest& request) { return answer(request); }, tls) {}

void ModelServer::serve(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(bytes);
}

void ModelServer::redirect(const std::string& path, const std::string& target) {
    std::lock_guard lock(mutex_);
    redirects_[path] = target;
}

fake::Reply ModelServer::answer(const fake::ReceivedRequest& request) {
    std::lock_guard lock(mutex_);
    if (const auto moved = redirects_.find(request.target); moved != redirects_.end()) {
        return {fake::httpResponse(302, {{"Location", moved->second}},
                                   "<html><body>You are being redirected.</body></html>")};
    }
    const int number = count_++;
    const auto found = files_.find(request.target);
    if (found == files_.end()) {
        return {fake::httpResponse(404, {}, "not here")};
    }
    const std::string& file = found->second;
    std::size_t from = 0;
    if (const auto range = request.header("Range"); range && range->rfind("bytes=", 0) == 0) {
        from = std::stoul(range->substr(6));
    }
    std::string response;
    if (from > 0) {
        if (from >= file.size()) {
            return {fake::httpResponse(
                416, {{"Content-Range", "bytes */" + std::to_string(file.size())}})};
        }
        response = fake::httpResponse(206,
                                      {{"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                             std::to_string(file.size() - 1) + "/" +
                                                             std::to_string(file.size())}},
                                      std::string_view(file).substr(from));
    } else {
        response = fake::httpResponse(200, {}, file);
    }
    const std::size_t body = file.size() - from;
    const std::size_t head = response.size() - body;
    fake::Reply reply{response};
    if (cut) {
        reply.bytes = response.substr(0, head + std::min(body, cut(number, body)));
    }
    if (const std::size_t hold = holdAfter.load(); hold > 0) {
        reply.bytes = response.substr(0, head + std::min(body, hold));
        reply.holdOpen = true;
    }
    return reply;
}

}  // namespace lumoset::test
