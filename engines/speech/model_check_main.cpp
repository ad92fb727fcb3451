// lumoset-model-check recognizer|voice RUNTIME_FOLDER MODEL_FOLDER LANGUAGE: loads the neural
// model of MODEL_FOLDER with the runtime of RUNTIME_FOLDER and lets it hear a second of silence
// (a recognizer for LANGUAGE) or speak a word (a voice). Exits 0 when it does; 3, with the reason
// on standard error, when the runtime refuses it. A runtime that fails on the model ends this
// process instead of the one that asked.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engines/speech/msc_errors.h"
#include "engines/speech/neural_recognizer.h"
#include "engines/speech/neural_synthesizer.h"
#include "engines/speech/sessions.h"
#include "engines/speech/synthesis_settings.h"

namespace {

std::string percentEncoded(const std::string& bytes) {
    std::string encoded;
    for (const unsigned char c : bytes) {
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", c);
        encoded += escape;
    }
    return encoded;
}

int refuse(const std::string& problem) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 3;
}

int check(int argc, char** argv);

}  // namespace

// The verdict is the status alone: the runtime is left as it is, unfreed and without the checks
// of a normal end, which a sanitizer's leak check would turn into a failure.
int main(int argc, char** argv) {
    const int status = check(argc, argv);
    std::fflush(stderr);
    std::_Exit(status);
}

namespace {

int check(int argc, char** argv) {
    using namespace lumoset::msc;
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s recognizer|voice RUNTIME_FOLDER MODEL_FOLDER LANGUAGE\n",
                     argv[0]);
        return 2;
    }
    const std::string use = argv[1];
    const std::string folder = argv[3];
    const std::string parameters = "appid=check,runtime_folder=" + percentEncoded(argv[2]);
    if (login(parameters.c_str()) != MSC_OK) {
        return refuse(std::string("the runtime folder can't be named: ") + argv[2]);
    }
    std::string problem;
    const SherpaRuntime* runtime = sherpaRuntime(problem);
    if (runtime == nullptr) {
        return refuse(problem);
    }
    if (use == "recognizer") {
        const auto model = checkNeuralModel(folder, problem);
        if (!model) {
            return refuse(problem);
        }
        auto recognizer = NeuralRecognizer::create(*runtime, *model, argv[4], problem);
        if (!recognizer) {
            return refuse(problem);
        }
        const std::vector<short> silence(16000, 0);
        recognizer->feed(silence.data(), silence.size());
        recognizer->finish();
        return 0;
    }
    if (use == "voice") {
        const auto voice = checkVoiceModel(folder, problem);
        if (!voice) {
            return refuse(problem);
        }
        SynthesisSettings settings;
        parseSynthesisSettings("", settings);
        std::string audio;
        const int error = speakWithVoiceModel(*runtime, *voice, settings, "你好", audio);
        return error == MSC_OK ? 0 : refuse("the voice model " + voice->model + " can't speak");
    }
    return refuse("no such use: " + use);
}

}  // namespace
