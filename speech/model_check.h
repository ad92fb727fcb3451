// The speech library's own check of a model folder, as its sessions would take the model.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lumoset {

// Nothing when the neural dictation model (`voice` false) or voice model (`voice` true) in
// `folder` has every file and key the runtime reads; otherwise why not, in UTF-8. This is the
// check a model fetched from the catalogue passes before it is put in place (both front ends
// hand it to models::InstallOptions::check): an isolated first load of the model, in a child
// process that may crash without harm, belongs here after these checks.
std::optional<std::string> checkSpeechModel(const std::filesystem::path& folder, bool voice);

}  // namespace lumoset
