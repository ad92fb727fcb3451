#include "tests/asr/mandarin.h"

#include <cstdlib>

#include "app/globals.h"
#include "speech/speech_engine.h"
#include "tests/support/program_settings.h"
#include "tests/support/test_support.h"
#include "tts/synthesis_run.h"

namespace lumoset::test {

namespace fs = std::filesystem;

std::string missingMandarinModel() {
    const fs::path model = LUMOSET_MANDARIN_MODEL;
    std::error_code error;
    if (fs::is_regular_file(model / "tdt_sc_8k" / "mdef", error) &&
        fs::is_regular_file(model / "zh_cn.dic", error)) {
        return {};
    }
    return "no Mandarin model at " + model.string() +
           ": name one with LUMOSET_MANDARIN_MODEL when configuring the build";
}

namespace {

// `folder`/`language` holding links to `acoustic` and `dictionary` and a grammar of `phrases`.
void makeModel(const fs::path& folder, const char* language, const fs::path& acoustic,
               const fs::path& dictionary, const std::vector<std::string>& phrases) {
    const fs::path model = folder / language;
    fs::create_directories(model);
    fs::create_directory_symlink(acoustic, model / acoustic.filename());
    fs::create_symlink(dictionary, model / dictionary.filename());
    std::string grammar = "#JSGF V1.0;\ngrammar phrases;\npublic <phrase> = ";
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        grammar += (i == 0 ? "" : " | ") + phrases[i];
    }
    writeFile(model / "phrases.jsgf", grammar + ";\n");
}

// `phrase` spoken by the voice at `voice` in the voice list, at middle speed, volume and pitch.
std::string speak(int voice, const std::string& phrase) {
    synthesisEngine->login("9e3d2b70");
    VoiceSettings settings;
    settings.voice = voice;
    const Bytes audio = synthesizeSentence(*synthesisEngine, settings, phrase);
    logoutSpeech();
    return toText(audio);
}

}  // namespace

bool makeMandarinModels(const fs::path& folder, const std::vector<std::string>& phrases) {
    if (!missingMandarinModel().empty()) {
        return false;
    }
    const fs::path model = LUMOSET_MANDARIN_MODEL;
    makeModel(folder, "zh_cn", model / "tdt_sc_8k", model / "zh_cn.dic", phrases);
    return true;
}

bool useMandarinModels(const fs::path& folder, const std::vector<std::string>& phrases) {
    if (!makeMandarinModels(folder, phrases)) {
        return false;
    }
    test::useSpeechModels(folder);
    return true;
}

void makeEnglishModels(const fs::path& folder, const std::vector<std::string>& phrases) {
    const fs::path debian = "/usr/share/pocketsphinx/model/en-us";
    makeModel(folder, "en_us", debian / "en-us", debian / "cmudict-en-us.dict", phrases);
}

std::string speakMandarin(const std::string& phrase) {
    return speak(0, phrase);  // the first voice speaks Mandarin
}

std::string speakEnglish(const std::string& phrase) {
    return speak(16, phrase);  // John
}

}  // namespace lumoset::test
