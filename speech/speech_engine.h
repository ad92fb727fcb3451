// The one way into the speech library: login, synthesis sessions, recognition sessions.
#pragma once

#include <functional>
#include <string>

#include "audio/audio_player.h"
#include "engines/speech/voices.h"
#include "platform/outcome.h"
#include "platform/settings.h"
#include "text/types.h"

namespace lumoset {

// The program's application id at the speech library.
inline constexpr char speechApplicationId[] = "9e3d2b70";

// The synthesis voices, with their captions and names in the speech library;
// SynthesisSettings::voice indexes them.
using msc::SynthesisVoice;
using msc::synthesisVoices;

// Settings of a synthesis session, in the order the parameter string lists them. Every text is
// put into the string unchanged; an omitted setting is empty text or 0.
struct SynthesisSettings {
    Text engineType;
    int voice = 0;  // index of the voice list; negative means the first voice
    Text speed;
    Text volume;
    Text pitch;
    Text resourcePath;  // empty: the default path, which is also stored back here
    Text rdn;
    Text rcn;
    Text textEncoding;  // empty: "GB2312", which is also stored back here
    Text sampleRate;
    Text backgroundSound;
    Text audioEncoding;
    Text ttp;
    int speedIncrease = 0;  // 1 or less: normal, 2: double, 3: fourfold
    Text effect;
};

// Settings of a recognition session as codes; a code without a meaning of its own takes the
// last meaning of its setting (see beginRecognition).
struct RecognitionSettings {
    int sub = 0;
    int domain = 0;
    int resultType = 0;
    int resultEncoding = 0;
    int language = 0;
    int accent = 0;
    int sampleRate = 0;
    int ptt = 0;
    int unusedNumber1 = 0;  // accepted and not used
    Text audioEncoding;     // empty: "speex-wb;7"
    int unusedNumber2 = 0;  // accepted and not used
    Text vadBos;            // empty: "10000"
    Text vadEos;            // empty: "2000"
    // A folder of model folders, one per language, where the library also looks for the
    // language's model (file-system bytes); empty leaves it out of the parameter string.
    Text modelsFolder;
};

// A session is named by the id the library gave when it began; empty means no session. The
// engine keeps no session state: callers hold the id.
class SpeechEngine {
  public:
    // Constructs the player, writes the speech library into the library folder when missing and
    // starts the audio output (its result is ignored) unless told not to: an engine that only
    // makes or recognises speech needs no sound device. The library is told the folders that
    // `folders` gives at each login (none without it).
    explicit SpeechEngine(bool openOutput = true, std::function<SpeechFolders()> folders = {});
    // Logs out of the library, whether or not a login happened, then tears down the player.
    ~SpeechEngine();
    SpeechEngine(const SpeechEngine& other) = default;
    SpeechEngine& operator=(const SpeechEngine&) = delete;

    // Logs in with "appid=" + the application id, and the engine's folders where it has them;
    // returns the library's code, 0 for success.
    int login(const Text& applicationId = {});

    // Opens a synthesis session; empty when the library refused it.
    Text beginSynthesis(SynthesisSettings& settings);
    Text beginSynthesis(SynthesisSettings&& settings = {}) { return beginSynthesis(settings); }

    // All audio of `text` (16 kHz 16-bit mono PCM); empty when the text was refused or the
    // library failed on the way. Window events are dispatched once per chunk.
    Bytes synthesizeText(const Text& sessionId, const Text& text);

    // Synthesizes `text` with default settings and plays it to its end on `player`, keeping the
    // calling thread's windows alive meanwhile.
    void speakText(const Text& text);

    // Closes a synthesis session; 10108 without a library call when there is none.
    int endSynthesis(const Text& sessionId);

    // The engine and model the session's voice speaks with, as the library names them (UTF-8,
    // "eSpeak NG · en-us+f2"); empty when it can't tell.
    std::string synthesisEngineName(const Text& sessionId);

    // Why the session's voice model can't speak, as the library says it (UTF-8 where the
    // model's path is); empty when it can or eSpeak NG speaks. The library may try the model in
    // a process of its own first.
    std::string synthesisProblem(const Text& sessionId);

    // The audio with a 44-byte WAV header in front.
    Bytes wrapWav(const Bytes& audio) const;

    // Opens a recognition session; empty when the library refused it.
    Text beginRecognition(const RecognitionSettings& settings = {});

    // Sends `audio` in chunks of `chunkSize` bytes (0: 5120) and gathers the recognized text.
    // A failure carries the library's code and, as its message, the stage that failed
    // (audioUploadFailed or resultFetchFailed). Every full chunk sent is removed from `audio`,
    // which ends holding the last, partial one.
    Outcome<Text> recognizeAudio(const Text& sessionId, Bytes& audio, int chunkSize = 0);

    // The same for audio that comes a piece at a time: `next` fills the next piece and says
    // whether it is the last. Nothing more is asked for once the library hears the end of speech.
    Outcome<Text> recognizeStream(const Text& sessionId,
                                  const std::function<bool(Bytes& piece)>& next);

    // Loads the recognizer of an open session before its audio, with a write that carries none,
    // so that the audio is heard without waiting for the model. The library's code: the
    // missing-model code when the session has no model.
    int loadRecognizer(const Text& sessionId);

    // Closes a recognition session; 10108 without a library call when there is none.
    int endRecognition(const Text& sessionId);

    // The engine and model that heard the session, as the library names them (UTF-8,
    // "SenseVoice · /models/zh_cn"); empty before its audio or when it can't tell.
    std::string recognitionEngineName(const Text& sessionId);

    // Why the session's model can't hear it ("no model for zh_cn", a broken model folder);
    // empty when it can. The library may try the model in a process of its own first.
    std::string recognitionProblem(const Text& sessionId);

    // Asks the library for the session's "sid"; the answer is not kept.
    void querySessionId(const Text& sessionId);

    AudioPlayer player;

  private:
    std::function<SpeechFolders()> folders_;
};

// Asks a session of either kind for a parameter through `query` (QTTSGetParam or QISRGetParam);
// empty when there is no session or the library answers with an error.
std::string sessionParameter(int (*query)(const char*, const char*, char*, unsigned int*),
                             const Text& sessionId, const char* name);

// Ends the library's login for the whole program (MSPLogout); the result is the library's code.
int logoutSpeech();

// The stages of recognizeAudio that can fail, as the failure's message (UTF-8).
inline constexpr char audioUploadFailed[] = "音频上传失败";
inline constexpr char resultFetchFailed[] = "获取失败";

// How a recognition failure reads in the speech-to-text window: the stage and the library's
// code, "音频上传失败, 错误参数是: 10110" (UTF-8).
std::string recognitionFailureText(const Failure& failure);

// The library's code for an answer that doesn't fit the caller's buffer.
inline constexpr int bufferTooSmallCode = 10113;

// What endSynthesis and endRecognition answer for an empty session id.
inline constexpr int noSessionCode = 10108;

}  // namespace lumoset
