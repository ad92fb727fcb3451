#include "tests/asr/mandarin.h"

#include <cstdlib>

#include "app/globals.h"
#include "speech/speech_engine.h"
#include "tests/support/test_support.h"
#include "text/convert.h"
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

bool useMandarinModels(const fs::path& folder, const std::vector<std::string>& phrases) {
    if (!missingMandarinModel().empty()) {
        return false;
    }
    const fs::path model = LUMOSET_MANDARIN_MODEL;
    const fs::path chinese = folder / "zh_cn";
    fs::create_directories(chinese);
    fs::create_directory_symlink(model / "tdt_sc_8k", chinese / "tdt_sc_8k");
    fs::create_symlink(model / "zh_cn.dic", chinese / "zh_cn.dic");
    std::string grammar = "#JSGF V1.0;\ngrammar phrases;\npublic <phrase> = ";
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        grammar += (i == 0 ? "" : " | ") + phrases[i];
    }
    writeFile(chinese / "phrases.jsgf", grammar + ";\n");
    ::setenv("LUMOSET_SPEECH_MODELS", folder.c_str(), 1);
    return true;
}

std::string speakMandarin(const std::string& phrase) {
    synthesisEngine->login("9e3d2b70");
    // The first voice (Mandarin) at middle speed, volume and pitch, sent as GB2312.
    const Bytes audio = synthesizeSentence(*synthesisEngine, VoiceSettings{}, toGbk(phrase));
    logoutSpeech();
    return toText(audio);
}

}  // namespace lumoset::test
