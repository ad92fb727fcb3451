// The catalogue of models the program can fetch: which archive holds which model, how large it
// is, which of its files are kept and where the model goes in the user's models folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/outcome.h"

namespace lumoset::models {

enum class ModelKind { dictation, voice };

// One download of a model: an archive (.tar.bz2, .tar.gz, .tgz, .tar.xz, .tar, .zip), or a
// single file kept under its own name (a vocoder's .onnx).
struct ModelPart {
    std::string url;
    // The exact download size in bytes; 0 when the catalogue does not know it. A known size is
    // required to match; an unknown one is bounded by unknownSizeLimit.
    std::uint64_t size = 0;
    // What the part's archive unpacks to at most, every entry counted; 0 when not given: then
    // unknownUnpackedLimit.
    std::uint64_t unpacked = 0;
    std::string sha256;  // lowercase hex; empty when not given (then only https is used)
    bool archive = true;
};

struct CatalogueModel {
    std::string id;
    ModelKind kind = ModelKind::dictation;
    // Dictation: the languages the model is installed for ("zh_cn", "en_us", ...).
    std::vector<std::string> languages;
    std::vector<ModelPart> parts;  // the first is the catalogue's "url"; then "also"
    // The files kept, as paths below the archive's top folder (or the file's own name); one
    // ending in "/" keeps a folder with everything in it.
    std::vector<std::string> files;
    std::string licence;
    std::map<std::string, std::string> title;        // by language: "en", "zh"
    std::map<std::string, std::string> description;  // what it is for, by language
    // The download size shown where `size` is not known exactly, in bytes; 0 for none.
    std::uint64_t approximateSize = 0;
};

// The largest download taken when the catalogue gives no size.
inline constexpr std::uint64_t unknownSizeLimit = std::uint64_t{4} << 30;

// The most an archive of `download` bytes may unpack to when the catalogue gives no size:
// sixteen times the download and at least 256 MiB (a small archive of well-compressed tables
// unpacks to many times its size), never more than unknownSizeLimit. It stops an archive that
// would unpack without end; a full disk is caught while writing anyway.
inline std::uint64_t unknownUnpackedLimit(std::uint64_t download) {
    const std::uint64_t bound = std::max<std::uint64_t>(16 * download, std::uint64_t{256} << 20);
    return std::min(bound, unknownSizeLimit);
}

// The catalogue in `file`; a failure names the file and what is wrong with it. Entries with a
// missing or malformed key are refused as a whole, as are repeated ids and ids that can't be
// folder names.
Outcome<std::vector<CatalogueModel>> readCatalogue(const std::filesystem::path& file);

// `model`'s title in `language` ("zh", "en"), else in English, else its id.
std::string titleOf(const CatalogueModel& model, const std::string& language);

// The download size of `model` for people: the exact sizes added, or the approximate one.
std::uint64_t downloadSize(const CatalogueModel& model);

// The model of `id` in `catalogue`, or null.
const CatalogueModel* findModel(const std::vector<CatalogueModel>& catalogue,
                                const std::string& id);

}  // namespace lumoset::models
