#include "speech/model_check.h"

#include "platform/companion_library.h"
#include "speech/msc_binding.h"

namespace lumoset {

std::optional<std::string> checkSpeechModel(const std::filesystem::path& folder, bool voice) {
    ensureCompanionLibrary(speechLibraryFile, speechLibraryImage());
    char problem[1024] = {};
    unsigned int length = sizeof problem;
    const int error =
        LUMOSET_MSC(MSPCheckModel)(folder.c_str(), voice ? "voice" : "dictation", problem, &length);
    if (error == MSC_OK) {
        return std::nullopt;
    }
    return length > 0 && problem[0] != '\0'
               ? std::string(problem, length)
               : "the speech library refused it (" + std::to_string(error) + ")";
}

}  // namespace lumoset
