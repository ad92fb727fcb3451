#include "models/installer.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "models/unpack.h"
#include "net/download.h"
#include "text/url_md5.h"

namespace lumoset::models {

namespace fs = std::filesystem;

namespace {

Failure failure(InstallError code, std::string message) {
    return Failure{code, std::move(message)};
}

std::string markerOf(const fs::path& folder) {
    std::ifstream in(folder / markerFile);
    std::string id;
    std::getline(in, id);
    return id;
}

bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// The lowercase hex SHA-256 of `file`, or empty when it can't be read.
std::string sha256Of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    Sha256 digest;
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        digest.add({buffer.data(), static_cast<std::size_t>(in.gcount())});
    }
    return in.bad() ? std::string() : digest.hex();
}

// A folder of one installation's work beside the models, removed with all it holds when done.
class Workspace {
  public:
    explicit Workspace(const fs::path& modelsFolder, const std::string& id) {
        std::string pattern = (modelsFolder / (".lumoset-install-" + id + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            folder_ = pattern;
        }
    }
    ~Workspace() {
        if (!folder_.empty()) {
            std::error_code error;
            fs::remove_all(folder_, error);
        }
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    bool ok() const { return !folder_.empty(); }
    const fs::path& folder() const { return folder_; }

  private:
    fs::path folder_;
};

// The models folder and the tts/ folder below it, made when missing and removed again on a
// failure when they were made here and are empty.
class MadeFolders {
  public:
    ~MadeFolders() {
        if (!kept_) {
            for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
                std::error_code error;
                fs::remove(*it, error);  // only when empty
            }
        }
    }
    bool make(const fs::path& folder) {
        std::vector<fs::path> missing;
        for (fs::path path = folder; !path.empty() && !present(path); path = path.parent_path()) {
            missing.push_back(path);
            if (path == path.parent_path()) {
                break;
            }
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            std::error_code error;
            if (!fs::create_directory(*it, error) && error) {
                return false;
            }
            made_.push_back(*it);
        }
        return true;
    }
    void keep() { kept_ = true; }

  private:
    std::vector<fs::path> made_;
    bool kept_ = false;
};

std::string lastName(const std::string& url) {
    const std::string path = url.substr(0, url.find_first_of("?#"));
    return path.substr(path.rfind('/') + 1);
}

bool cancelled(const InstallOptions& options) {
    return options.cancelled != nullptr && options.cancelled->load();
}

std::optional<Failure> refusal(const CatalogueModel& model) {
    for (const ModelPart& part : model.parts) {
        if (part.url.rfind("http://", 0) == 0 && part.sha256.empty()) {
            return failure(installRefused, "refused: " + part.url +
                                               " is a plain http address and the catalogue "
                                               "gives no sha256 to check it by");
        }
    }
    return std::nullopt;
}

std::optional<Failure> checkDownloaded(const ModelPart& part, const fs::path& file) {
    std::error_code error;
    const std::uint64_t size = fs::file_size(file, error);
    if (error) {
        return failure(installFileSystem, file.string() + ": " + error.message());
    }
    if (part.size != 0 && size != part.size) {
        return failure(installBadArchive, "the download is " + std::to_string(size) +
                                              " bytes; the catalogue says " +
                                              std::to_string(part.size));
    }
    if (!part.sha256.empty()) {
        const std::string found = sha256Of(file);
        if (found != part.sha256) {
            return failure(installBadArchive, "the download's sha256 is " + found +
                                                  "; the catalogue says " + part.sha256);
        }
    }
    return std::nullopt;
}

Failure fromProblem(const std::string& problem, InstallError otherwise) {
    if (problem == "cancelled") {
        return failure(installCancelled, "cancelled");
    }
    if (problem.find(std::strerror(ENOSPC)) != std::string::npos) {
        return failure(installNoSpace, problem);
    }
    return failure(otherwise, problem);
}

std::uint64_t unpackedEstimate(const ModelPart& part, std::uint64_t download) {
    return part.unpacked != 0 ? part.unpacked : download;
}

std::uint64_t unpackBound(const ModelPart& part, std::uint64_t download) {
    return part.unpacked != 0 ? part.unpacked : unknownUnpackedLimit(download);
}

// Puts `tree` in place as every target folder of `model`, all or none.
std::optional<Failure> place(const CatalogueModel& model, const fs::path& tree,
                             const fs::path& work, const std::vector<fs::path>& targets,
                             MadeFolders& made) {
    for (const fs::path& target : targets) {
        if (present(target) && (!isDirectory(target) || markerOf(target).empty())) {
            return failure(installForeign,
                           target.string() +
                               " holds a model put there by hand; move it away to install " +
                               model.id);
        }
        if (!made.make(target.parent_path())) {
            return failure(installFileSystem, "can't make " + target.parent_path().string());
        }
    }
    // Each further target gets its own tree of hard links to the same files.
    std::vector<fs::path> sources{tree};
    for (std::size_t i = 1; i < targets.size(); ++i) {
        const fs::path copy = work / ("copy-" + std::to_string(i));
        std::error_code error;
        fs::copy(tree, copy, fs::copy_options::recursive | fs::copy_options::create_hard_links,
                 error);
        if (error) {
            fs::remove_all(copy, error);
            fs::copy(tree, copy, fs::copy_options::recursive, error);
        }
        if (error) {
            return fromProblem("copying the model: " + error.message(), installFileSystem);
        }
        sources.push_back(copy);
    }
    struct Move {
        fs::path target;
        fs::path old;  // where the model that was there went; empty when none
    };
    std::vector<Move> done;
    std::optional<Failure> problem;
    for (std::size_t i = 0; i < targets.size() && !problem; ++i) {
        Move move{targets[i], {}};
        std::error_code error;
        if (present(targets[i])) {
            move.old = work / ("old-" + std::to_string(i));
            fs::rename(targets[i], move.old, error);
            if (error) {
                problem = failure(installFileSystem, targets[i].string() + ": " + error.message());
                break;
            }
        }
        fs::rename(sources[i], targets[i], error);
        if (error) {
            if (!move.old.empty()) {
                fs::rename(move.old, targets[i], error);
            }
            problem = failure(installFileSystem, targets[i].string() + ": " + error.message());
            break;
        }
        done.push_back(move);
    }
    if (problem) {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::error_code error;
            fs::rename(it->target, work / ("undone-" + std::to_string(it - done.rbegin())), error);
            if (!it->old.empty()) {
                fs::rename(it->old, it->target, error);
            }
        }
    }
    return problem;
}

// Installs `model` with its first part's archive at `first` (downloaded when empty).
Outcome<bool> install(const CatalogueModel& model, const fs::path& first,
                      const InstallOptions& options) {
    if (auto refused = refusal(model)) {
        return *refused;
    }
    MadeFolders made;
    if (!made.make(options.modelsFolder)) {
        return failure(installFileSystem, "can't make " + options.modelsFolder.string());
    }
    Workspace work(options.modelsFolder, model.id);
    if (!work.ok()) {
        return fromProblem(options.modelsFolder.string() + ": " + std::strerror(errno),
                           installFileSystem);
    }

    // Free space for the downloads and what they unpack to, as far as the catalogue tells.
    std::uint64_t needed = 0;
    std::uint64_t downloadTotal = 0;
    bool totalKnown = true;
    for (std::size_t i = 0; i < model.parts.size(); ++i) {
        const ModelPart& part = model.parts[i];
        std::uint64_t download = part.size;
        if (i == 0 && !first.empty()) {
            std::error_code error;
            download = fs::file_size(first, error);
            if (error) {
                return failure(installFileSystem, first.string() + ": " + error.message());
            }
        } else {
            if (download == 0) {
                totalKnown = false;
                download = model.parts.size() == 1 ? model.approximateSize : 0;
            }
            downloadTotal += part.size;
            needed += download;
        }
        needed += part.archive ? unpackedEstimate(part, download) : 0;
    }
    std::error_code spaceError;
    const fs::space_info space = fs::space(options.modelsFolder, spaceError);
    if (!spaceError && space.available < needed) {
        return failure(installNoSpace, "not enough free space in " + options.modelsFolder.string() +
                                           ": " + megabytes(needed) + " needed, " +
                                           megabytes(space.available) + " free");
    }

    const fs::path tree = work.folder() / "model";
    fs::create_directory(tree);
    std::uint64_t downloadedBefore = 0;
    for (std::size_t i = 0; i < model.parts.size(); ++i) {
        if (cancelled(options)) {
            return failure(installCancelled, "cancelled");
        }
        const ModelPart& part = model.parts[i];
        fs::path file = i == 0 ? first : fs::path();
        if (file.empty()) {
            file = work.folder() / ("download-" + std::to_string(i));
            DownloadRequest request;
            request.url = part.url;
            request.file = file;
            request.maxBytes = part.size != 0 ? part.size : unknownSizeLimit;
            request.cancelled = options.cancelled;
            request.progress = [&](std::uint64_t received, std::uint64_t total) {
                if (options.progress) {
                    const std::uint64_t all =
                        totalKnown ? downloadTotal : (total != 0 ? downloadedBefore + total : 0);
                    options.progress({InstallStage::downloading, downloadedBefore + received, all});
                }
            };
            const DownloadResult result = downloadToFile(request);
            if (!result.ok) {
                return fromProblem(result.problem, installDownload);
            }
            downloadedBefore += result.size;
        }
        if (options.progress) {
            options.progress({InstallStage::checking, downloadedBefore, downloadedBefore});
        }
        if (auto problem = checkDownloaded(part, file)) {
            return *problem;
        }
        if (options.progress) {
            options.progress({InstallStage::unpacking, downloadedBefore, downloadedBefore});
        }
        if (part.archive) {
            std::error_code error;
            const std::uint64_t size = fs::file_size(file, error);
            if (auto problem = unpackArchive(file, tree, model.files, unpackBound(part, size),
                                             options.cancelled)) {
                return fromProblem(*problem, installBadArchive);
            }
        } else {
            const std::string name = lastName(part.url);
            std::error_code error;
            if (i == 0 && !first.empty()) {
                fs::copy_file(file, tree / name, error);
            } else {
                fs::rename(file, tree / name, error);
            }
            if (error) {
                return fromProblem(name + ": " + error.message(), installFileSystem);
            }
        }
    }
    for (const std::string& file : model.files) {
        const bool folder = file.back() == '/';
        if (folder ? !isDirectory(tree / file) : !fs::is_regular_file(tree / file)) {
            return failure(installBadArchive, "the download lacks " + file);
        }
    }
    if (cancelled(options)) {
        return failure(installCancelled, "cancelled");
    }
    if (options.check) {
        if (auto problem = options.check(tree, model.kind)) {
            return failure(installBadModel, "the model does not load: " + *problem);
        }
    }
    {
        std::ofstream marker(tree / markerFile);
        marker << model.id << '\n';
        if (!marker.flush()) {
            return fromProblem(std::string("writing the model: ") + std::strerror(errno),
                               installFileSystem);
        }
    }
    if (options.progress) {
        options.progress({InstallStage::placing, downloadedBefore, downloadedBefore});
    }
    if (auto problem =
            place(model, tree, work.folder(), targetFolders(model, options.modelsFolder), made)) {
        return *problem;
    }
    made.keep();
    return true;
}

}  // namespace

std::vector<fs::path> targetFolders(const CatalogueModel& model, const fs::path& modelsFolder) {
    std::vector<fs::path> folders;
    if (model.kind == ModelKind::voice) {
        folders.push_back(modelsFolder / "tts" / model.id);
    } else {
        for (const std::string& language : model.languages) {
            folders.push_back(modelsFolder / language);
        }
    }
    return folders;
}

bool isInstalled(const CatalogueModel& model, const fs::path& modelsFolder) {
    for (const fs::path& folder : targetFolders(model, modelsFolder)) {
        if (!isDirectory(folder) || markerOf(folder) != model.id) {
            return false;
        }
    }
    return true;
}

Outcome<bool> installModel(const CatalogueModel& model, const InstallOptions& options) {
    return install(model, {}, options);
}

Outcome<bool> installModelFrom(const CatalogueModel& model, const fs::path& archive,
                               const InstallOptions& options) {
    if (!fs::is_regular_file(archive)) {
        return failure(installFileSystem, archive.string() + ": no such file");
    }
    return install(model, archive, options);
}

Outcome<bool> removeModel(const CatalogueModel& model, const fs::path& modelsFolder) {
    std::vector<fs::path> ours;
    for (const fs::path& folder : targetFolders(model, modelsFolder)) {
        if (isDirectory(folder) && markerOf(folder) == model.id) {
            ours.push_back(folder);
        }
    }
    if (ours.empty()) {
        return failure(installNotInstalled, model.id + " is not installed");
    }
    Workspace work(modelsFolder, model.id);
    if (!work.ok()) {
        return failure(installFileSystem, modelsFolder.string() + ": " + std::strerror(errno));
    }
    for (std::size_t i = 0; i < ours.size(); ++i) {
        std::error_code error;
        fs::rename(ours[i], work.folder() / std::to_string(i), error);
        if (error) {
            return failure(installFileSystem, ours[i].string() + ": " + error.message());
        }
    }
    return true;  // the workspace takes the folders with it
}

}  // namespace lumoset::models
