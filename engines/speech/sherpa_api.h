// The part of sherpa-onnx's C interface that the speech library calls, declared here from its
// documentation: the runtime ships no header. Every struct is laid out field for field as in
// version 1.13.8 (sherpaVersion) and is zero-filled before use; a test compares the sizes with
// what the library reads.
#pragma once

#include <cstdint>

namespace lumoset::msc::sherpa {

inline constexpr const char* sherpaVersion = "1.13.8";

struct FeatureConfig {
    int32_t sample_rate;
    int32_t feature_dim;
};

struct OneFile {
    const char* model;
};

struct TransducerModelConfig {
    const char* encoder;
    const char* decoder;
    const char* joiner;
};

struct WhisperModelConfig {
    const char* encoder;
    const char* decoder;
    const char* language;
    const char* task;
    int32_t tail_paddings;
    int32_t enable_token_timestamps;
    int32_t enable_segment_timestamps;
};

struct SenseVoiceModelConfig {
    const char* model;
    const char* language;
    int32_t use_itn;
};

struct MoonshineModelConfig {
    const char* preprocessor;
    const char* encoder;
    const char* uncached_decoder;
    const char* cached_decoder;
    const char* merged_decoder;
};

struct EncoderDecoderConfig {
    const char* encoder;
    const char* decoder;
};

struct CanaryModelConfig {
    const char* encoder;
    const char* decoder;
    const char* src_lang;
    const char* tgt_lang;
    int32_t use_pnc;
};

struct FunAsrNanoModelConfig {
    const char* encoder_adaptor;
    const char* llm;
    const char* embedding;
    const char* tokenizer;
    const char* system_prompt;
    const char* user_prompt;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    const char* language;
    int32_t itn;
    const char* hotwords;
};

struct Qwen3AsrModelConfig {
    const char* conv_frontend;
    const char* encoder;
    const char* decoder;
    const char* tokenizer;
    int32_t max_total_len;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    const char* hotwords;
};

struct CohereTranscribeModelConfig {
    const char* encoder;
    const char* decoder;
    const char* language;
    int32_t use_punct;
    int32_t use_itn;
};

struct OfflineModelConfig {
    TransducerModelConfig transducer;
    OneFile paraformer;
    OneFile nemo_ctc;
    WhisperModelConfig whisper;
    OneFile tdnn;
    const char* tokens;
    int32_t num_threads;
    int32_t debug;
    const char* provider;
    const char* model_type;
    const char* modeling_unit;
    const char* bpe_vocab;
    const char* telespeech_ctc;
    SenseVoiceModelConfig sense_voice;
    MoonshineModelConfig moonshine;
    EncoderDecoderConfig fire_red_asr;
    OneFile dolphin;
    OneFile zipformer_ctc;
    CanaryModelConfig canary;
    OneFile wenet_ctc;
    OneFile omnilingual;
    OneFile medasr;
    FunAsrNanoModelConfig funasr_nano;
    OneFile fire_red_asr_ctc;
    Qwen3AsrModelConfig qwen3_asr;
    CohereTranscribeModelConfig cohere_transcribe;
};

struct LanguageModelConfig {
    const char* model;
    float scale;
};

struct HomophoneReplacerConfig {
    const char* dict_dir;
    const char* lexicon;
    const char* rule_fsts;
};

struct OfflineRecognizerConfig {
    FeatureConfig feat_config;
    OfflineModelConfig model_config;
    LanguageModelConfig lm_config;
    const char* decoding_method;
    int32_t max_active_paths;
    const char* hotwords_file;
    float hotwords_score;
    const char* rule_fsts;
    const char* rule_fars;
    float blank_penalty;
    HomophoneReplacerConfig hr;
};

// Only the leading field of the result is read.
struct OfflineRecognizerResult {
    const char* text;
};

struct OfflineRecognizer;
struct OfflineStream;

struct TtsVitsModelConfig {
    const char* model;
    const char* lexicon;
    const char* tokens;
    const char* data_dir;
    float noise_scale;
    float noise_scale_w;
    float length_scale;
    const char* dict_dir;
};

struct TtsMatchaModelConfig {
    const char* acoustic_model;
    const char* vocoder;
    const char* lexicon;
    const char* tokens;
    const char* data_dir;
    float noise_scale;
    float length_scale;
    const char* dict_dir;
};

struct TtsKokoroModelConfig {
    const char* model;
    const char* voices;
    const char* tokens;
    const char* data_dir;
    float length_scale;
    const char* dict_dir;
    const char* lexicon;
    const char* lang;
};

struct TtsKittenModelConfig {
    const char* model;
    const char* voices;
    const char* tokens;
    const char* data_dir;
    float length_scale;
};

struct TtsZipvoiceModelConfig {
    const char* tokens;
    const char* encoder;
    const char* decoder;
    const char* vocoder;
    const char* data_dir;
    const char* lexicon;
    float feat_scale;
    float t_shift;
    float target_rms;
    float guidance_scale;
};

struct TtsPocketModelConfig {
    const char* lm_flow;
    const char* lm_main;
    const char* encoder;
    const char* decoder;
    const char* text_conditioner;
    const char* vocab_json;
    const char* token_scores_json;
    int32_t voice_embedding_cache_capacity;
};

struct TtsSupertonicModelConfig {
    const char* duration_predictor;
    const char* text_encoder;
    const char* vector_estimator;
    const char* vocoder;
    const char* tts_json;
    const char* unicode_indexer;
    const char* voice_style;
};

struct TtsModelConfig {
    TtsVitsModelConfig vits;
    int32_t num_threads;
    int32_t debug;
    const char* provider;
    TtsMatchaModelConfig matcha;
    TtsKokoroModelConfig kokoro;
    TtsKittenModelConfig kitten;
    TtsZipvoiceModelConfig zipvoice;
    TtsPocketModelConfig pocket;
    TtsSupertonicModelConfig supertonic;
};

struct TtsConfig {
    TtsModelConfig model;
    const char* rule_fsts;
    int32_t max_num_sentences;
    const char* rule_fars;
    float silence_scale;
};

struct GeneratedAudio {
    const float* samples;  // -1..1
    int32_t n;
    int32_t sample_rate;
};

struct OfflineTts;

// The functions, as the runtime exports them (all extern "C").
using GetVersionStr = const char* (*)();
using CreateOfflineRecognizer = const OfflineRecognizer* (*)(const OfflineRecognizerConfig*);
using DestroyOfflineRecognizer = void (*)(const OfflineRecognizer*);
using CreateOfflineStream = const OfflineStream* (*)(const OfflineRecognizer*);
using DestroyOfflineStream = void (*)(const OfflineStream*);
using AcceptWaveformOffline = void (*)(const OfflineStream*, int32_t sampleRate,
                                       const float* samples, int32_t count);
using DecodeOfflineStream = void (*)(const OfflineRecognizer*, const OfflineStream*);
using GetOfflineStreamResult = const OfflineRecognizerResult* (*)(const OfflineStream*);
using DestroyOfflineRecognizerResult = void (*)(const OfflineRecognizerResult*);
using CreateOfflineTts = const OfflineTts* (*)(const TtsConfig*);
using OfflineTtsNumSpeakers = int32_t (*)(const OfflineTts*);
using OfflineTtsGenerate = const GeneratedAudio* (*)(const OfflineTts*, const char* text,
                                                     int32_t speaker, float speed);
using DestroyOfflineTtsGeneratedAudio = void (*)(const GeneratedAudio*);

}  // namespace lumoset::msc::sherpa
