// The neural speech runtime, sherpa-onnx, loaded with dlopen the first time a neural model is
// used, so that everything else pays nothing for it.
#pragma once

#include <string>

#include "engines/speech/sherpa_api.h"

namespace lumoset::msc {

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

// The runtime, loaded on the first call from the login's runtime folder, the program's folder
// or its ../libexec/lumoset, the first that holds it; null when it is absent, lacks a function or
// is of another version than the structs are declared for, with the reason in `problem`.
const SherpaRuntime* sherpaRuntime(std::string& problem);

}  // namespace lumoset::msc
