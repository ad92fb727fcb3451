// lumoset-cli speak and voices: text to a WAV file, to standard output or to the speakers, on
// the same synthesis run as the text-to-speech window.
#include <stdlib.h>

#include <QCommandLineParser>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "cli/commands.h"
#include "cli/console.h"
#include "platform/files.h"
#include "speech/speech_engine.h"
#include "tts/synthesis_run.h"

namespace lumoset::cli {

namespace fs = std::filesystem;

namespace {

constexpr char command[] = "speak";

// A private folder below $TMPDIR (or /tmp), removed with everything in it when it goes.
class ScratchFolder {
  public:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            (fs::path(base != nullptr && *base != '\0' ? base : "/tmp") / "lumoset-cli-XXXXXX")
                .native();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        if (!path_.empty()) {
            removeFolderTree(path_);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

}  // namespace

int speak(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Speaks TEXT (UTF-8), or standard input when TEXT is absent or \"-\", sentence by "
        "sentence into one WAV file of 16 kHz, 16-bit mono sound."));
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("the text to speak"),
                                 QStringLiteral("[TEXT]"));
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("write the WAV to FILE.wav (\"-\": standard output)"),
                      QStringLiteral("FILE.wav")});
    parser.addOption({QStringLiteral("voice"),
                      QStringLiteral("one of the voices \"lumoset-cli voices\" lists (default: the "
                                     "first)"),
                      QStringLiteral("NAME")});
    parser.addOption(
        {QStringLiteral("speed"), QStringLiteral("0 to 100 (default 50)"), QStringLiteral("N")});
    parser.addOption(
        {QStringLiteral("pitch"), QStringLiteral("0 to 100 (default 50)"), QStringLiteral("N")});
    parser.addOption(
        {QStringLiteral("volume"), QStringLiteral("1 to 100 (default 50)"), QStringLiteral("N")});
    parser.addOption({QStringLiteral("play"),
                      QStringLiteral("play the speech while it is made, sentence by sentence")});
    if (const std::optional<int> status = parseCommand(parser, arguments, command)) {
        return *status;
    }
    if (parser.positionalArguments().size() > 1) {
        return reportUsage(command, QStringLiteral("speak takes one TEXT; quote it"));
    }
    const bool play = parser.isSet(QStringLiteral("play"));
    const QString output = parser.value(QStringLiteral("o"));
    if (output.isEmpty() && !play) {
        return reportUsage(command, QStringLiteral("give -o FILE.wav, -o - or --play"));
    }

    VoiceSettings settings;
    settings.encoding = "UTF8";  // the text as it came, every character kept
    if (parser.isSet(QStringLiteral("voice"))) {
        settings.voice = findVoice(parser.value(QStringLiteral("voice")).toStdString());
        if (settings.voice < 0) {
            reportFailure(parser.value(QStringLiteral("voice")).toStdString(),
                          "no such voice (\"lumoset-cli voices\" lists them)");
            return usageError;
        }
    }
    const std::optional<int> speed =
        numberOption(parser, QStringLiteral("speed"), 0, 100, 50, command);
    const std::optional<int> pitch =
        numberOption(parser, QStringLiteral("pitch"), 0, 100, 50, command);
    const std::optional<int> volume =
        numberOption(parser, QStringLiteral("volume"), 1, 100, 50, command);
    if (!speed || !pitch || !volume) {
        return usageError;
    }
    settings.speed = std::to_string(*speed);
    settings.pitch = std::to_string(*pitch);
    settings.volume = std::to_string(*volume);

    // The speech is saved into the output's own folder under a temporary name and renamed when
    // whole; standard output gets it from a scratch folder.
    const bool toStandardOutput = output == QStringLiteral("-");
    ScratchFolder scratch;
    fs::path saveFolder;
    fs::path saveName;
    if (!output.isEmpty() && !toStandardOutput) {
        const fs::path target(output.toStdString());
        saveFolder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        saveName = target.filename();
        std::error_code error;
        if (!fs::is_directory(saveFolder, error)) {
            reportFailure(output.toStdString(), "no such folder");
            return failed;
        }
        if (saveName.empty() || fs::is_directory(target, error)) {
            reportFailure(output.toStdString(), "is a folder, not a file name");
            return failed;
        }
    } else {
        saveFolder = scratch.path() / "speech";
        saveName = "speech.wav";
    }
    if (scratch.path().empty()) {
        reportFailure("TMPDIR", "no scratch folder can be made there");
        return failed;
    }

    const std::optional<Text> text = textArgument(parser.positionalArguments(), command);
    if (!text) {
        return failed;
    }
    // The engine's own player plays, opened only when asked to.
    SpeechEngine engine(false, [] { return cliSettings().speech; });
    engine.login(speechApplicationId);
    if (play) {
        engine.player.initialise();
    }
    bool saved = false;
    bool complete = false;
    SpeechRun run;
    run.engine = &engine;
    run.player = play ? &engine.player : nullptr;
    run.cacheFolder = scratch.path() / "sentences";
    run.saveFolder = saveFolder;
    run.text = [&] { return *text; };
    run.settings = [&](VoiceSettings& current) { current = settings; };
    run.progress = [](std::size_t made, std::size_t total) {
        showProgress("sentence", made, total);
    };
    run.allCached = [&] { complete = true; };
    run.saveName = [&] { return output.isEmpty() ? fs::path() : saveName; };
    run.saved = [&](bool written) { saved = written; };
    startSynthesisRun(std::move(run));
    waitForSynthesisRun(-1);
    endProgress();
    if (play) {
        engine.player.release();
    }
    if (output.isEmpty()) {
        return succeeded;
    }
    if (!saved) {
        reportFailure(toStandardOutput ? "standard output" : output.toStdString(),
                      complete ? "the speech could not be saved" : "interrupted; nothing saved");
        return failed;
    }
    if (toStandardOutput && !writeStandardOutput(readWholeFile(saveFolder / saveName))) {
        reportFailure("standard output", std::strerror(errno));
        return failed;
    }
    return succeeded;
}

int voices(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the voices of speak: the name to choose it by, its short name, then the engine "
        "and model it speaks with (a voice model in $LUMOSET_SPEECH_MODELS/tts speaks for the "
        "Mandarin voices, eSpeak NG for the others and without one)."));
    if (const std::optional<int> status = parseCommand(parser, arguments, "voices")) {
        return *status;
    }
    // The library names each voice's engine through a session of that voice; nothing is spoken.
    SpeechEngine engine(false, [] { return cliSettings().speech; });
    engine.login(speechApplicationId);
    for (std::size_t i = 0; i < synthesisVoices.size(); ++i) {
        SynthesisSettings settings;
        settings.voice = static_cast<int>(i);
        const Text session = engine.beginSynthesis(settings);
        const std::string name = engine.synthesisEngineName(session);
        engine.endSynthesis(session);
        std::printf("%s\t%s\t%s\n", synthesisVoices[i].caption, synthesisVoices[i].name,
                    name.empty() ? "?" : name.c_str());
    }
    return succeeded;
}

}  // namespace lumoset::cli
