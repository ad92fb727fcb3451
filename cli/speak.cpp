// lumoset-cli speak and voices: text to a WAV file, to standard output or to the speakers, on
// the same synthesis run as the text-to-speech window.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>

#include "cli/commands.h"
#include "cli/console.h"
#include "platform/files.h"
#include "speech/speech_engine.h"
#include "speech/wav_header.h"
#include "text/convert.h"
#include "tts/saved_speech.h"
#include "tts/synthesis_run.h"

namespace lumoset::cli {

namespace fs = std::filesystem;

namespace {

constexpr char command[] = "speak";

// A private folder below $TMPDIR (or /tmp), removed with everything in it when it goes.
class ScratchFolder {
  public:
    ScratchFolder() : path_(makeScratchFolder()) {}
    ~ScratchFolder() {
        if (!path_.empty()) {
            removeScratchFolder(path_);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Whether 16-bit audio holds a sound: a voice gives a few near-silent samples for text it
// can't speak (emoji, a language it lacks).
bool audible(const Bytes& audio) {
    constexpr int quietest = 64;  // about -54 dB
    for (std::size_t i = 0; i + 1 < audio.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(audio[i] | audio[i + 1] << 8);
        if (sample >= quietest || sample <= -quietest) {
            return true;
        }
    }
    return false;
}

// Where the speech goes: a regular file, replaced whole once the speech is complete, or a
// stream (standard output, a FIFO, a terminal or another character device) written into as the
// speech is made. A symbolic link is followed and the file it names is replaced. Failures are
// reported as one line and give false.
class SpeechOutput {
  public:
    // Checks the output named `name` ("-": standard output) before the text is read.
    bool prepare(const std::string& name) {
        name_ = name == "-" ? "standard output" : name;
        if (name == "-") {
            fd_ = STDOUT_FILENO;
            return true;
        }
        struct stat info {};
        if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            if (S_ISDIR(info.st_mode)) {
                return refuse("is a folder, not a file name");
            }
            if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) {
                return refuse("neither a file nor a stream; nothing is written to it");
            }
            stream_ = name;
            return true;
        }
        const std::optional<fs::path> target = linkedName(name);
        if (!target) {
            return refuse(std::strerror(errno));
        }
        target_ = *target;
        folder_ = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
        std::error_code error;
        if (!fs::is_directory(folder_, error)) {
            return refuse("no such folder");
        }
        return true;
    }

    // Opens it, once the text is there.
    bool open() {
        if (!stream_.empty()) {
            fd_ = ::open(stream_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            return fd_ >= 0 || refuse(std::strerror(errno));
        }
        if (fd_ < 0) {
            file_.emplace(folder_, wrapWav({}));
        }
        return true;
    }

    // Appends a sentence's audio; false when it can't be written or the speech would pass what
    // a WAV file can hold (nothing of it is then kept where it can be).
    bool append(const Bytes& audio) {
        if (file_) {
            return file_->append(audio);
        }
        if (failed_ || audio.empty()) {
            return !failed_;
        }
        if (audioBytes_ + audio.size() > wavAudioLimit) {
            tooLong_ = failed_ = true;
            return false;
        }
        audioBytes_ += audio.size();
        // Nothing goes out before there is a sound to hear: a text with none leaves the stream
        // empty.
        if (!heard_ && !audible(audio)) {
            unheard_.insert(unheard_.end(), audio.begin(), audio.end());
            return true;
        }
        // A stream's length is not known ahead: its header says the most a WAV can, as
        // streaming tools expect.
        if (!heard_) {
            heard_ = true;
            Bytes header = wrapWav({});
            std::fill(header.begin() + 4, header.begin() + 8, 0xFF);
            std::fill(header.begin() + 40, header.begin() + 44, 0xFF);
            failed_ = !writeAllTo(fd_, header) || !writeAllTo(fd_, unheard_);
            unheard_ = Bytes();
        }
        failed_ = failed_ || !writeAllTo(fd_, audio);
        error_ = failed_ ? errno : 0;
        return !failed_;
    }

    bool failed() const { return file_ ? file_->failed() : failed_; }

    // Saves the file under its name, or ends the stream.
    bool finish() {
        if (file_ ? file_->tooLong() : tooLong_) {
            return refuse(
                "the speech would pass 4 GiB, the most a WAV file can hold; nothing saved");
        }
        if (file_) {
            return file_->saveAs(target_) ||
                   refuse(std::string("can't be saved: ") + std::strerror(errno));
        }
        if (failed_) {
            return refuse(std::string("can't be written: ") + std::strerror(error_));
        }
        // Standard output sent to a file gets the true sizes once they are known.
        struct stat info {};
        const off_t start = ::lseek(fd_, 0, SEEK_CUR) - static_cast<off_t>(44 + audioBytes_);
        if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && start >= 0) {
            writeWavSizes(fd_, start, audioBytes_);
        }
        if (fd_ != STDOUT_FILENO && ::close(fd_) != 0) {
            return refuse(std::string("can't be written: ") + std::strerror(errno));
        }
        return true;
    }

    const std::string& name() const { return name_; }

  private:
    bool refuse(const std::string& cause) const {
        reportFailure(name_, cause);
        return false;
    }

    // The name `name` ends at when its symbolic links are followed, whether or not a file is
    // there; nothing when there are too many links.
    static std::optional<fs::path> linkedName(fs::path name) {
        for (int link = 0; link < 40; ++link) {
            struct stat info {};
            if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
                return name;
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
            if (length < 0) {
                return std::nullopt;
            }
            target.resize(static_cast<std::size_t>(length));
            name = fs::path(target).is_absolute() ? fs::path(target) : name.parent_path() / target;
        }
        errno = ELOOP;
        return std::nullopt;
    }

    std::string name_;
    fs::path stream_;  // a FIFO or device to open
    fs::path target_;  // the file to replace
    fs::path folder_;
    std::optional<SavedSpeech> file_;
    int fd_ = -1;
    std::uint64_t audioBytes_ = 0;
    Bytes unheard_;  // a stream's audio before its first sound
    bool heard_ = false;
    bool failed_ = false;
    bool tooLong_ = false;
    int error_ = 0;
};

// Opens the speakers. The audio library's own line about a missing device is left out: the
// command says so itself.
bool openSoundOutput(AudioPlayer& player) {
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && quiet >= 0) {
        ::dup2(quiet, STDERR_FILENO);
    }
    const bool opened = player.initialise();
    if (saved >= 0 && quiet >= 0) {
        ::dup2(saved, STDERR_FILENO);
    }
    for (const int fd : {saved, quiet}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return opened;
}

// Why the voice of index `voice` can't speak with its voice model; empty when it can.
std::string voiceProblem(SpeechEngine& engine, int voice) {
    SynthesisSettings session;
    session.voice = voice;
    const Text id = engine.beginSynthesis(session);
    std::string problem = engine.synthesisProblem(id);
    engine.endSynthesis(id);
    return problem;
}

}  // namespace

int speak(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Speaks TEXT (UTF-8), or standard input (16 MiB at most) when TEXT is absent or \"-\", "
        "sentence by sentence into one WAV file of 16 kHz, 16-bit mono sound. Sentences end "
        "at \"。\"; one longer than 300 bytes is cut after punctuation or a space. Speech "
        "past 4 GiB, or text that gives no sound, ends with status 1 and nothing saved."));
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("the text to speak"),
                                 QStringLiteral("[TEXT]"));
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("write the WAV to FILE.wav, replaced when whole (a link is "
                                     "followed); a FIFO or device, or \"-\" for standard "
                                     "output, is streamed into with the sizes 0xFFFFFFFF; "
                                     "other files are refused"),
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

    SpeechOutput speech;
    if (!output.isEmpty() && !speech.prepare(fileName(output))) {
        return failed;
    }
    const std::optional<Text> text = textArgument(parser.positionalArguments(), command);
    if (!text) {
        return failed;
    }
    // The sentences played are cached in a scratch folder, made only now: an interruption while
    // standard input is read leaves nothing behind.
    std::optional<ScratchFolder> scratch;
    if (play && scratch.emplace().path().empty()) {
        reportFailure("TMPDIR", "no scratch folder can be made there");
        return failed;
    }
    if (!output.isEmpty() && !speech.open()) {
        return failed;
    }
    // The engine's own player plays, opened only when asked to. A voice model that can't speak
    // is said in one line before anything is spoken; the file
    // opened is never named.
    SpeechEngine engine(false, [] { return cliSettings().speech; });
    engine.login(speechApplicationId);
    if (const std::string problem = voiceProblem(engine, settings.voice); !problem.empty()) {
        reportFailure(output.isEmpty() ? "--play" : speech.name(), problem);
        return failed;
    }
    if (play && !openSoundOutput(engine.player)) {
        reportFailure("--play", "no sound output device was found");
        return failed;
    }
    bool complete = false;
    bool heard = false;
    SpeechRun run;
    run.engine = &engine;
    run.player = play ? &engine.player : nullptr;
    run.cacheFolder = play ? scratch->path() / "sentences" : fs::path();
    run.text = [&] { return *text; };
    run.settings = [&](VoiceSettings& current) { current = settings; };
    run.audio = [&](const Bytes& audio) {
        heard = heard || audible(audio);
        return output.isEmpty() || speech.append(audio);
    };
    run.progress = [](std::size_t made, std::size_t total) {
        showProgress("sentence", made, total);
    };
    run.allCached = [&] { complete = true; };
    startSynthesisRun(std::move(run));
    waitForSynthesisRun(-1);
    endProgress();
    if (play) {
        engine.player.release();
    }
    const std::string name = output.isEmpty() ? "--play" : speech.name();
    if (!complete && !speech.failed()) {
        if (!output.isEmpty()) {
            reportFailure(name, "interrupted; nothing saved");
        }
        return failed;
    }
    if (complete && !heard) {
        reportFailure(name, "nothing to speak: the voice made no sound of this text");
        return failed;
    }
    return output.isEmpty() || speech.finish() ? succeeded : failed;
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
