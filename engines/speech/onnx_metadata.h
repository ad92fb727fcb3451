// The metadata an ONNX model file carries (its key/value pairs), read without loading the model.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace lumoset::msc {

// The model's metadata, or nothing when the file can't be read or is not an ONNX model. Only the
// outer message is walked; the graph is skipped over by its length, so a large model costs no
// more than a small one.
std::optional<std::map<std::string, std::string>> readOnnxMetadata(
    const std::filesystem::path& file);

// The same from a model's bytes.
std::optional<std::map<std::string, std::string>> parseOnnxMetadata(
    std::span<const unsigned char> model);

}  // namespace lumoset::msc
