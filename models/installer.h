// Installing, finding and removing the catalogue's models in the user's models folder. Every
// step works in a folder of its own beside the models, and a model goes into place by renaming:
// whatever fails, the models folder is left as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/catalogue.h"
#include "platform/outcome.h"

namespace lumoset::models {

// Failure codes of the installer.
enum InstallError {
    installRefused = 1,  // the entry may not be fetched as it stands (http without sha256)
    installNoSpace,      // not enough free space, before or while writing
    installDownload,     // the download failed
    installBadArchive,   // wrong checksum or size, damaged or hostile archive, files missing
    installBadModel,     // the model check refused what was unpacked
    installCancelled,
    installFileSystem,    // the models folder could not be written
    installNotInstalled,  // removal of a model that is not there
    installForeign,       // the target folder holds a model put there by hand
};

enum class InstallStage { downloading, checking, unpacking, placing };

struct InstallProgress {
    InstallStage stage = InstallStage::downloading;
    std::uint64_t done = 0;   // bytes downloaded (downloading)
    std::uint64_t total = 0;  // bytes to download; 0 while unknown
};

// Checks an unpacked model folder of `kind` as the engine would load it: nothing when it would,
// otherwise why not. The speech library's own checks (speech/model_check.h) are the program's;
// an isolated first load of the model in a child process plugs in here too.
using ModelCheck =
    std::function<std::optional<std::string>(const std::filesystem::path& folder, ModelKind kind)>;

struct InstallOptions {
    std::filesystem::path modelsFolder;
    ModelCheck check;  // none: only the listed files are required
    const std::atomic<bool>* cancelled = nullptr;
    std::function<void(const InstallProgress&)> progress;
};

// The folders `model` is installed as: <models>/<language> for each language of a dictation
// model, <models>/tts/<id> for a voice.
std::vector<std::filesystem::path> targetFolders(const CatalogueModel& model,
                                                 const std::filesystem::path& modelsFolder);

// Whether `model` is in place in `modelsFolder` (each of its folders carries its id).
bool isInstalled(const CatalogueModel& model, const std::filesystem::path& modelsFolder);

// Downloads `model` (every part; https, or http with a sha256 that must match), checks and
// unpacks it and puts it in place, replacing a catalogue model installed there before. Refused
// when a target folder holds a model put there by hand.
Outcome<bool> installModel(const CatalogueModel& model, const InstallOptions& options);

// The same from an archive already downloaded: `archive` stands for the model's first part
// (its size and sha256 are checked when the catalogue gives them); the other parts are
// downloaded.
Outcome<bool> installModelFrom(const CatalogueModel& model, const std::filesystem::path& archive,
                               const InstallOptions& options);

// Removes the folders of `model` from `modelsFolder`; a failure when it is not installed.
Outcome<bool> removeModel(const CatalogueModel& model, const std::filesystem::path& modelsFolder);

// The file each installed model folder carries, holding the model's id.
inline constexpr char markerFile[] = ".lumoset-model";

}  // namespace lumoset::models
