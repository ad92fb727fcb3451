// Where the recognition models of each language lie.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lumoset::msc {

struct ModelFiles {
    std::filesystem::path acousticModel;  // folder holding "mdef"
    std::filesystem::path dictionary;
    std::filesystem::path languageModel;  // empty when a grammar is used
    std::filesystem::path grammar;        // JSGF; empty when the language model is used
    // A folder holding a neural (sherpa-onnx) model in place of PocketSphinx's: its files are
    // checked when the model is loaded. Empty for a PocketSphinx model.
    std::filesystem::path neuralFolder;
};

// The model for `name`: from `modelsFolder` (the login's folder of the user's models; empty for
// none) when it has a complete one, then from `chosenFolder` (the caller's folder of models; empty
// for none), otherwise Debian's US English model for "en_us". A subfolder is complete with an
// acoustic model folder (itself or a subfolder holding "mdef"), a dictionary (*.dict, *.dic) and a
// JSGF grammar (*.jsgf, *.gram) or a language model (*.lm.bin, *.lm, *.dmp); where several files
// fit, the first in name order is taken, and a grammar is preferred to a language model. A
// subfolder holding any *.onnx file is a neural model's, whole or not, and is taken before a
// PocketSphinx model of the same subfolder.
std::optional<ModelFiles> findModel(const std::string& name,
                                    const std::filesystem::path& chosenFolder = {},
                                    const std::filesystem::path& modelsFolder = {});

}  // namespace lumoset::msc
