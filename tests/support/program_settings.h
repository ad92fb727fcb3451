// Steering the program's settings from a test of its windows: what the program's own settings
// hold, and what the programs a test starts read from the environment.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/globals.h"

namespace lumoset::test {

// Names `folder` as the folder of the user's speech models; an empty one names none.
inline void useSpeechModels(const std::filesystem::path& folder) {
    changeProgramSettings([&](Settings& settings) { settings.speech.models = folder; });
    if (folder.empty()) {
        ::unsetenv(speechModelsVariable);
    } else {
        ::setenv(speechModelsVariable, folder.c_str(), 1);
    }
}

// Points picture recognition at `endpoint` ("local" for the program's own service); an empty one
// at the public service.
inline void useRecognitionEndpoint(const std::string& endpoint) {
    changeProgramSettings([&](Settings& settings) { settings.recognitionEndpoint = endpoint; });
    if (endpoint.empty()) {
        ::unsetenv(recognitionEndpointVariable);
    } else {
        ::setenv(recognitionEndpointVariable, endpoint.c_str(), 1);
    }
}

}  // namespace lumoset::test
