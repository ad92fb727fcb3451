// The neural speech runtime, sherpa-onnx, loaded with dlopen the first time a neural model is
// used, so that everything else pays nothing for it.
#pragma once

#include <string>

#include "engines/speech/sherpa_api.h"

namespace lumoset::msc {

// The environment variable naming the folder that holds libsherpa-onnx-c-api.so and
// libonnxruntime.so, before the program's own folder and its ../libexec/lumoset.
inline constexpr const char* runtimeVariable = "LUMOSET_SPEECH_RUNTIME";

struct SherpaRuntime {
    std::string folder;
    sherpa::CreateOfflineRecognizer createOfflineRecognizer;
    sherpa::DestroyOfflineRecognizer destroyOfflineRecognizer;
    sherpa::CreateOfflineStream createOfflineStream;
    sherpa::DestroyOfflineStream destroyOfflineStream;
    sherpa::AcceptWaveformOffline acceptWaveformOffline;
    sherpa::DecodeOfflineStream decodeOfflineStream;
    sherpa::GetOfflineStreamResult getOfflineStreamResult;
    sherpa::DestroyOfflineRecognizerResult destroyOfflineRecognizerResult;
    sherpa::CreateOfflineTts createOfflineTts;
    sherpa::OfflineTtsNumSpeakers offlineTtsNumSpeakers;
    sherpa::OfflineTtsGenerate offlineTtsGenerate;
    sherpa::DestroyOfflineTtsGeneratedAudio destroyOfflineTtsGeneratedAudio;
};

// The runtime, loaded on the first call; null when it is absent, lacks a function or is of
// another version than the structs are declared for, with the reason in `problem`.
const SherpaRuntime* sherpaRuntime(std::string& problem);

}  // namespace lumoset::msc
