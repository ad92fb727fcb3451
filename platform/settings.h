// What the conversions need to know of this machine and this user. The front ends fill it
// (from their controls, command-line options and saved settings, with the environment as an
// override read in one place, settingsFromEnvironment) and hand each core the part it needs as
// a value; no core reads the environment.
#pragma once

#include <filesystem>
#include <string>

namespace lumoset {

// Where the speech library finds what it loads besides its own engines.
struct SpeechFolders {
    // A folder of the user's models: one subfolder per dictation language ("zh_cn", ...) and
    // tts/ with voice models; the models fetched from the catalogue go here. Searched before the
    // folder chosen in the speech-to-text window. Empty: none.
    std::filesystem::path models;
    // The folder of the neural runtime (libsherpa-onnx-c-api.so and libonnxruntime.so), tried
    // before the program's own folder and its ../libexec/lumoset. Empty: those two only.
    std::filesystem::path runtime;
};

struct Settings {
    // The picture recognition service's URL, "local" for Lumoset's own service started on
    // demand; empty for the public service.
    std::string recognitionEndpoint;
    // The engine Lumoset's own recognition service reads with: "ppocr" (also when empty) or
    // "tesseract". Other services are not told.
    std::string recognitionEngine;
    // The translation service's URL; empty for the public service.
    std::string translationEndpoint;
    SpeechFolders speech;
    // A PEM file of certificate authorities that https exchanges trust instead of the system's
    // store: tests name the authority of their own servers on 127.0.0.1 here. Empty: the
    // system's store.
    std::filesystem::path trustedAuthorities;
    // The catalogue of models that can be fetched (a JSON file).
    std::filesystem::path modelCatalogue;
};

// The environment variables that override the settings, each when set and not empty.
inline constexpr char recognitionEndpointVariable[] = "LUMOSET_OCR_ENDPOINT";
inline constexpr char translationEndpointVariable[] = "LUMOSET_TRANSLATE_ENDPOINT";
inline constexpr char speechModelsVariable[] = "LUMOSET_SPEECH_MODELS";
inline constexpr char speechRuntimeVariable[] = "LUMOSET_SPEECH_RUNTIME";
inline constexpr char trustedAuthoritiesVariable[] = "LUMOSET_TEST_CA_FILE";
inline constexpr char modelCatalogueVariable[] = "LUMOSET_MODEL_CATALOGUE";

// `settings` with every setting the environment overrides replaced by its value; then a models
// folder still empty becomes $XDG_DATA_HOME/lumoset/models, and a catalogue still empty the one
// the program ships (shippedFile).
Settings settingsFromEnvironment(Settings settings = {});

}  // namespace lumoset
