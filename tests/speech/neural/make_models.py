#!/usr/bin/python3
"""Builds the small neural speech models the tests load: no training, only constant tables and
arithmetic.

make_models.py FOLDER SENTENCE writes FOLDER/asr/zh_cn (a SenseVoice-shaped recognizer whose
logits spell SENTENCE), FOLDER/paraformer/zh_cn (the same from a Paraformer-shaped one),
FOLDER/whisper/zh_cn (the same from a Whisper-shaped encoder and decoder),
FOLDER/tts/tts/tone (a VITS-shaped voice that answers every token of its lexicon with
TONE_SAMPLES samples of a 440 Hz tone at 22050 Hz), FOLDER/matcha/tts/tone (a Matcha-shaped
acoustic model and vocoder that do the same), FOLDER/speakers/tts/voices (a VITS-shaped voice of
8 speakers, speaker N's tone at 300 + 40 N Hz, with speakers.txt giving their sexes; beside it
speakers-unknown without the file) and the broken folders beside them."""
import base64
import os
import shutil
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper

FEATURES = 560  # 80 filter banks stacked 7 at a time
FRAMES = 4000  # more output frames than any test recording needs (about four minutes)
HEAD = ["<|zh|>", "<|NEUTRAL|>", "<|Speech|>", "<|woitn|>"]


def save(model, path, check=True):
    model.opset_import[0].version = 17
    model.ir_version = 8
    if check:
        onnx.checker.check_model(model)
    onnx.save(model, path)


def sense_voice(sentence, metadata):
    """A recognizer whose logits, read frame by frame, give the four leading tags and then the
    sentence's characters, each followed by a blank; blanks after that."""
    tokens = ["<blank>"] + HEAD + sorted(set(sentence))
    ids = [tokens.index(t) for t in HEAD]
    for character in sentence:
        ids += [tokens.index(character), 0]
    table = np.full((1, FRAMES, len(tokens)), -10.0, dtype=np.float32)
    for frame in range(FRAMES):
        table[0, frame, ids[frame] if frame < len(ids) else 0] = 10.0
    graph = helper.make_graph(
        [helper.make_node("Constant", [], ["logits"], value=helper.make_tensor(
            "table", TensorProto.FLOAT, table.shape, table.flatten()))],
        "sense_voice",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", "T", FEATURES]),
         helper.make_tensor_value_info("x_length", TensorProto.INT32, ["N"]),
         helper.make_tensor_value_info("language", TensorProto.INT32, ["N"]),
         helper.make_tensor_value_info("text_norm", TensorProto.INT32, ["N"])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, FRAMES, len(tokens)])])
    model = helper.make_model(graph)
    for key, value in metadata(len(tokens)).items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, value
    return model, tokens


def paraformer(sentence, metadata):
    """A recognizer whose logits give the sentence's characters, then the end of sentence."""
    tokens = ["<blank>", "<s>", "</s>"] + sorted(set(sentence))
    ids = [tokens.index(c) for c in sentence] + [tokens.index("</s>")]
    table = np.full((1, len(ids), len(tokens)), -10.0, dtype=np.float32)
    for row, token in enumerate(ids):
        table[0, row, token] = 10.0
    nodes = [
        helper.make_node("Constant", [], ["logits"], value=helper.make_tensor(
            "table", TensorProto.FLOAT, table.shape, table.flatten())),
        helper.make_node("Constant", [], ["token_num"], value=helper.make_tensor(
            "count", TensorProto.INT32, [1], [len(ids)])),
    ]
    graph = helper.make_graph(
        nodes, "paraformer",
        [helper.make_tensor_value_info("speech", TensorProto.FLOAT, ["N", "T", FEATURES]),
         helper.make_tensor_value_info("speech_lengths", TensorProto.INT32, ["N"])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, list(table.shape)),
         helper.make_tensor_value_info("token_num", TensorProto.INT32, [1])])
    model = helper.make_model(graph)
    for key, value in metadata(len(tokens)).items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, value
    return model, tokens


def whisper(sentence, metadata, multilingual=False):
    """An encoder of constant (unused) cross-attention caches and a decoder whose logits, read
    at each position, give the sentence's characters after the start tokens, then the end."""
    characters = sorted(set(sentence))
    special = ["sot", "eot", "no_timestamps", "no_speech", "blank_id", "translate", "transcribe",
               "en", "zh"]
    ids = {name: len(characters) + i for i, name in enumerate(special)}
    vocabulary = len(characters) + len(special)
    # The decoder is first given the start tokens: sot (with a multilingual model the language
    # and the task) and no_timestamps; the row of position p names the token that follows it.
    start = 4 if multilingual else 2
    following = [ids["eot"]] * (start - 1) + [characters.index(c) for c in sentence]
    following.append(ids["eot"])
    table = np.full((len(following), vocabulary), -10.0, dtype=np.float32)
    for row, token in enumerate(following):
        table[row, token] = 10.0
    caches = np.zeros((1, 1, 1, 4), dtype=np.float32)
    encoder = with_metadata(helper.make_graph(
        [helper.make_node("Constant", [], [name], value=helper.make_tensor(
            name + "_value", TensorProto.FLOAT, caches.shape, caches.flatten()))
         for name in ("n_layer_cross_k", "n_layer_cross_v")],
        "whisper_encoder",
        [helper.make_tensor_value_info("mel", TensorProto.FLOAT, ["N", 80, "T"])],
        [helper.make_tensor_value_info(name, TensorProto.FLOAT, list(caches.shape))
         for name in ("n_layer_cross_k", "n_layer_cross_v")]),
        metadata(vocabulary, ids, multilingual))
    nodes = [
        helper.make_node("Constant", [], ["table"], value=helper.make_tensor(
            "table_value", TensorProto.FLOAT, table.shape, table.flatten())),
        helper.make_node("Shape", ["tokens"], ["shape"]),
        constant("count_at", 1),
        helper.make_node("Gather", ["shape", "count_at"], ["count"], axis=0),
        constant("zero", 0),
        constant("one", 1),
        helper.make_node("Range", ["zero", "count", "one"], ["steps"]),
        helper.make_node("Add", ["steps", "offset"], ["positions"]),
        constant("last_row", len(following) - 1, TensorProto.INT64, [1]),
        helper.make_node("Min", ["positions", "last_row"], ["rows"]),
        helper.make_node("Gather", ["table", "rows"], ["rows_logits"], axis=0),
        constant("batch_axis", [0], TensorProto.INT64, [1]),
        helper.make_node("Unsqueeze", ["rows_logits", "batch_axis"], ["logits"]),
        helper.make_node("Identity", ["in_n_layer_self_k_cache"], ["out_n_layer_self_k_cache"]),
        helper.make_node("Identity", ["in_n_layer_self_v_cache"], ["out_n_layer_self_v_cache"]),
    ]
    cache = ["L", "N", "C", "S"]
    decoder = with_metadata(helper.make_graph(
        nodes, "whisper_decoder",
        [helper.make_tensor_value_info("tokens", TensorProto.INT64, ["N", "n"]),
         helper.make_tensor_value_info("in_n_layer_self_k_cache", TensorProto.FLOAT, cache),
         helper.make_tensor_value_info("in_n_layer_self_v_cache", TensorProto.FLOAT, cache),
         helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT, cache),
         helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT, cache),
         helper.make_tensor_value_info("offset", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "n", vocabulary]),
         helper.make_tensor_value_info("out_n_layer_self_k_cache", TensorProto.FLOAT, cache),
         helper.make_tensor_value_info("out_n_layer_self_v_cache", TensorProto.FLOAT, cache)]),
        {})
    # Tokens are named by the base64 of their bytes.
    names = [base64.b64encode(c.encode()).decode() for c in characters]
    names += [base64.b64encode(f"<|{name}|>".encode()).decode() for name in special]
    return encoder, decoder, names


def whisper_metadata(vocabulary, ids, multilingual):
    metadata = {
        "model_type": "whisper-test", "n_mels": "80", "n_audio_ctx": "1", "n_audio_state": "4",
        "n_text_layer": "1", "n_text_ctx": "64", "n_text_state": "4",
        "n_vocab": str(vocabulary), "sot": str(ids["sot"]), "eot": str(ids["eot"]),
        "blank_id": str(ids["blank_id"]), "translate": str(ids["translate"]),
        "transcribe": str(ids["transcribe"]), "is_multilingual": str(int(multilingual)),
        "no_timestamps": str(ids["no_timestamps"]), "no_speech": str(ids["no_speech"]),
        "sot_sequence": str(ids["sot"])}
    if multilingual:
        metadata.update({
            "sot_sequence": f"{ids['sot']},{ids['en']},{ids['transcribe']}",
            "all_language_tokens": f"{ids['en']},{ids['zh']}",
            "all_language_codes": "en,zh"})
    return metadata


def paraformer_metadata(vocabulary):
    return {"vocab_size": str(vocabulary), "lfr_window_size": "7", "lfr_window_shift": "6",
            "neg_mean": ",".join(["0"] * FEATURES), "inv_stddev": ",".join(["1"] * FEATURES)}


def sense_voice_metadata(vocabulary):
    return {
        "vocab_size": str(vocabulary), "lfr_window_size": "7", "lfr_window_shift": "6",
        "normalize_samples": "0", "with_itn": "14", "without_itn": "4", "lang_auto": "0",
        "lang_zh": "1", "lang_en": "2", "lang_ja": "3", "lang_ko": "4", "lang_yue": "5",
        "neg_mean": ",".join(["0"] * FEATURES), "inv_stddev": ",".join(["1"] * FEATURES),
    }


TONE_SAMPLES = 2205
VOICE_RATE = 22050
VOICE_CHARACTERS = "今天气很好你我们打开文件"


def constant(name, value, kind=TensorProto.INT64, shape=()):
    values = value if isinstance(value, list) else [value]
    return helper.make_node("Constant", [], [name], value=helper.make_tensor(
        name + "_value", kind, list(shape), values))


def tone(count, frequency, output, layout):
    """Nodes that make `output`: `count` (a scalar) samples of a sine at `frequency` (a tensor
    of one value, in steps of 2 pi / VOICE_RATE), half loud, reshaped to `layout`."""
    return [
        constant(output + "_zero", 0),
        constant(output + "_one", 1),
        helper.make_node("Range", [output + "_zero", count, output + "_one"], [output + "_index"]),
        helper.make_node("Cast", [output + "_index"], [output + "_time"], to=TensorProto.FLOAT),
        constant(output + "_step", 2 * np.pi / VOICE_RATE, TensorProto.FLOAT),
        helper.make_node("Mul", [frequency, output + "_step"], [output + "_rate"]),
        helper.make_node("Mul", [output + "_time", output + "_rate"], [output + "_phase"]),
        helper.make_node("Sin", [output + "_phase"], [output + "_wave"]),
        constant(output + "_half", 0.5, TensorProto.FLOAT),
        helper.make_node("Mul", [output + "_wave", output + "_half"], [output + "_quiet"]),
        constant(output + "_layout", layout, TensorProto.INT64, [len(layout)]),
        helper.make_node("Reshape", [output + "_quiet", output + "_layout"], [output]),
    ]


def vits(metadata, speaker_tones=False):
    """A voice whose output is a 440 Hz tone, TONE_SAMPLES samples for every input token; with
    speaker_tones, speaker N's tone is at 300 + 40 N Hz."""
    nodes = [
        helper.make_node("Shape", ["x"], ["shape"]),
        constant("one", 1),
        helper.make_node("Gather", ["shape", "one"], ["tokens"], axis=0),
        constant("per_token", TONE_SAMPLES),
        helper.make_node("Mul", ["tokens", "per_token"], ["count"]),
    ]
    if speaker_tones:
        nodes += [
            helper.make_node("Cast", ["sid"], ["speaker"], to=TensorProto.FLOAT),
            constant("spacing", 40.0, TensorProto.FLOAT, [1]),
            helper.make_node("Mul", ["speaker", "spacing"], ["above"]),
            constant("lowest", 300.0, TensorProto.FLOAT, [1]),
            helper.make_node("Add", ["above", "lowest"], ["frequency"]),
        ]
    else:
        nodes.append(constant("frequency", 440.0, TensorProto.FLOAT, [1]))
    nodes += tone("count", "frequency", "y", [1, 1, -1])
    return with_metadata(helper.make_graph(
        nodes, "vits",
        [helper.make_tensor_value_info("x", TensorProto.INT64, ["N", "L"]),
         helper.make_tensor_value_info("x_length", TensorProto.INT64, ["N"]),
         helper.make_tensor_value_info("noise_scale", TensorProto.FLOAT, [1]),
         helper.make_tensor_value_info("length_scale", TensorProto.FLOAT, [1]),
         helper.make_tensor_value_info("noise_scale_w", TensorProto.FLOAT, [1]),
         helper.make_tensor_value_info("sid", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, 1, "S"])]), metadata)


def with_metadata(graph, metadata):
    model = helper.make_model(graph)
    for key, value in metadata.items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, value
    return model


MEL_BINS = 80
FRAMES_PER_TOKEN = 9
HOP = TONE_SAMPLES // FRAMES_PER_TOKEN  # 245 samples of vocoder output per mel frame


def matcha_acoustic(metadata):
    """A Matcha acoustic model: a silent mel spectrogram of FRAMES_PER_TOKEN frames per token."""
    nodes = [
        helper.make_node("Shape", ["x"], ["shape"]),
        constant("length_at", [1], TensorProto.INT64, [1]),
        helper.make_node("Gather", ["shape", "length_at"], ["tokens"], axis=0),
        constant("per_token", [FRAMES_PER_TOKEN], TensorProto.INT64, [1]),
        helper.make_node("Mul", ["tokens", "per_token"], ["frames"]),
        constant("batch_and_bins", [1, MEL_BINS], TensorProto.INT64, [2]),
        helper.make_node("Concat", ["batch_and_bins", "frames"], ["mel_shape"], axis=0),
        helper.make_node("ConstantOfShape", ["mel_shape"], ["mel"], value=helper.make_tensor(
            "silence", TensorProto.FLOAT, [1], [0.0])),
    ]
    return with_metadata(helper.make_graph(
        nodes, "matcha",
        [helper.make_tensor_value_info("x", TensorProto.INT64, ["N", "L"]),
         helper.make_tensor_value_info("x_length", TensorProto.INT64, ["N"]),
         helper.make_tensor_value_info("noise_scale", TensorProto.FLOAT, [1]),
         helper.make_tensor_value_info("length_scale", TensorProto.FLOAT, [1])],
        [helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, MEL_BINS, "F"])]), metadata)


def hifigan(metadata):
    """A vocoder that answers every mel frame with HOP samples of a 440 Hz tone."""
    nodes = [
        helper.make_node("Shape", ["mel"], ["shape"]),
        constant("frames_at", 2),
        helper.make_node("Gather", ["shape", "frames_at"], ["frames"], axis=0),
        constant("hop", HOP),
        helper.make_node("Mul", ["frames", "hop"], ["count"]),
        constant("frequency", 440.0, TensorProto.FLOAT, [1]),
    ] + tone("count", "frequency", "audio", [1, -1])
    return with_metadata(helper.make_graph(
        nodes, "hifigan",
        [helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, MEL_BINS, "F"])],
        [helper.make_tensor_value_info("audio", TensorProto.FLOAT, [1, "S"])]), metadata)


MATCHA_METADATA = {"model_type": "matcha-tts", "language": "Chinese", "voice": "zh",
                   "has_espeak": "0", "jieba": "1", "n_speakers": "1",
                   "sample_rate": str(VOICE_RATE), "version": "1", "pad_id": "0",
                   "use_eos_bos": "0"}
HIFIGAN_METADATA = {"model_type": "hifigan", "sample_rate": str(VOICE_RATE)}


VITS_METADATA = {"sample_rate": str(VOICE_RATE), "n_speakers": "1", "language": "Chinese",
                 "comment": "tone"}


def write_voice(folder, model, name="model.onnx", vocoder=None, check=True):
    os.makedirs(folder, exist_ok=True)
    save(model, os.path.join(folder, name), check)
    if vocoder is not None:
        save(vocoder, os.path.join(folder, "hifigan_v2.onnx"))
    with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as out:
        for index, character in enumerate(VOICE_CHARACTERS):
            out.write(f"p{index} {index}\n")
    with open(os.path.join(folder, "lexicon.txt"), "w", encoding="utf-8") as out:
        for index, character in enumerate(VOICE_CHARACTERS):
            out.write(f"{character} p{index}\n")


def broken_graph(model):
    """The same model, its metadata kept, with a node of an operator no runtime has: it passes
    every metadata check and fails only when the runtime builds the graph."""
    broken = onnx.ModelProto()
    broken.CopyFrom(model)
    broken.graph.node.append(helper.make_node("NoSuchOperator", [broken.graph.node[0].output[0]],
                                              ["unused"], domain="lumoset.broken"))
    broken.opset_import.append(helper.make_opsetid("lumoset.broken", 1))
    return broken


def write_recognizer(folder, model, tokens, check=True):
    os.makedirs(folder, exist_ok=True)
    save(model, os.path.join(folder, "model.onnx"), check)
    with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as out:
        for index, token in enumerate(tokens):
            out.write(f"{token} {index}\n")


def main():
    root, sentence = sys.argv[1], sys.argv[2]
    model, tokens = sense_voice(sentence, sense_voice_metadata)
    write_recognizer(os.path.join(root, "asr", "zh_cn"), model, tokens)

    # Broken folders: the tokens missing; a required metadata key missing; random bytes.
    write_recognizer(os.path.join(root, "asr-no-tokens", "zh_cn"), model, tokens)
    os.remove(os.path.join(root, "asr-no-tokens", "zh_cn", "tokens.txt"))
    lacking = lambda vocabulary: {k: v for k, v in sense_voice_metadata(vocabulary).items()
                                  if k != "lfr_window_size"}
    partial, _ = sense_voice(sentence, lacking)
    write_recognizer(os.path.join(root, "asr-no-metadata", "zh_cn"), partial, tokens)
    write_recognizer(os.path.join(root, "asr-random", "zh_cn"), model, tokens)
    with open(os.path.join(root, "asr-random", "zh_cn", "model.onnx"), "wb") as out:
        out.write(np.random.default_rng(26).bytes(4096))

    # A token list past its size limit (16 MiB), the rest of it a hole in a sparse file.
    write_recognizer(os.path.join(root, "asr-huge-tokens", "zh_cn"), model, tokens)
    with open(os.path.join(root, "asr-huge-tokens", "zh_cn", "tokens.txt"), "r+b") as out:
        out.truncate((16 << 20) + 1)

    # A graph the runtime can't build: it would end the process that loads it.
    write_recognizer(os.path.join(root, "asr-broken-graph", "zh_cn"), broken_graph(model),
                     tokens, check=False)

    model, tokens = paraformer(sentence, paraformer_metadata)
    write_recognizer(os.path.join(root, "paraformer", "zh_cn"), model, tokens)
    write_recognizer(os.path.join(root, "paraformer-no-end", "zh_cn"), model,
                     [t if t != "</s>" else "<end>" for t in tokens])

    # Whisper, English-only and multilingual; then lacking, one at a time, keys the runtime
    # ends the process without, naming fewer language codes than tokens, and lacking Chinese.
    def write_whisper(name, metadata=whisper_metadata, multilingual=False):
        encoder, decoder, names = whisper(sentence, metadata, multilingual)
        folder = os.path.join(root, name, "zh_cn")
        os.makedirs(folder, exist_ok=True)
        save(encoder, os.path.join(folder, "tiny-encoder.onnx"))
        save(decoder, os.path.join(folder, "tiny-decoder.onnx"))
        with open(os.path.join(folder, "tiny-tokens.txt"), "w", encoding="utf-8") as out:
            for index, token in enumerate(names):
                out.write(f"{token} {index}\n")

    write_whisper("whisper")
    write_whisper("whisper-multilingual", multilingual=True)
    for key in ("blank_id", "translate", "transcribe"):
        write_whisper("whisper-without-" + key,
                      lambda v, i, m, key=key: {k: x for k, x in whisper_metadata(v, i, m).items()
                                                if k != key})
    write_whisper("whisper-fewer-codes",
                  lambda v, i, m: dict(whisper_metadata(v, i, m), all_language_codes="zh"), True)
    write_whisper("whisper-no-chinese",
                  lambda v, i, m: dict(whisper_metadata(v, i, m), all_language_codes="en,ja"), True)

    voice = vits(VITS_METADATA)
    write_voice(os.path.join(root, "tts", "tts", "tone"), voice)
    write_voice(os.path.join(root, "tts-no-lexicon", "tts", "tone"), voice)
    os.remove(os.path.join(root, "tts-no-lexicon", "tts", "tone", "lexicon.txt"))
    write_voice(os.path.join(root, "tts-no-metadata", "tts", "tone"),
                vits({k: v for k, v in VITS_METADATA.items() if k != "comment"}))
    write_voice(os.path.join(root, "tts-old-melo", "tts", "tone"),
                vits(dict(VITS_METADATA, comment="melo")))
    write_voice(os.path.join(root, "tts-random", "tts", "tone"), voice)
    write_voice(os.path.join(root, "tts-broken-graph", "tts", "tone"), broken_graph(voice),
                check=False)
    write_voice(os.path.join(root, "tts-huge-lexicon", "tts", "tone"), voice)
    with open(os.path.join(root, "tts-huge-lexicon", "tts", "tone", "lexicon.txt"), "r+b") as out:
        out.truncate((64 << 20) + 1)
    with open(os.path.join(root, "tts-random", "tts", "tone", "model.onnx"), "wb") as out:
        out.write(np.random.default_rng(62).bytes(4096))

    # Matcha: an acoustic model with a vocoder beside it; then the vocoder missing, the vocoder
    # not saying what it is, and the acoustic model lacking a key the runtime requires.
    acoustic = matcha_acoustic(MATCHA_METADATA)
    vocoder = hifigan(HIFIGAN_METADATA)
    write_voice(os.path.join(root, "matcha", "tts", "tone"), acoustic, "model-steps-3.onnx",
                vocoder)
    write_voice(os.path.join(root, "matcha-no-vocoder", "tts", "tone"), acoustic,
                "model-steps-3.onnx")
    write_voice(os.path.join(root, "matcha-unknown-vocoder", "tts", "tone"), acoustic,
                "model-steps-3.onnx", hifigan({"sample_rate": str(VOICE_RATE)}))
    write_voice(os.path.join(root, "matcha-no-metadata", "tts", "tone"),
                matcha_acoustic({k: v for k, v in MATCHA_METADATA.items() if k != "pad_id"}),
                "model-steps-3.onnx", vocoder)

    # Eight speakers whose sexes speakers.txt gives for six; beside it the same without the file.
    speakers = vits(dict(VITS_METADATA, n_speakers="8"), speaker_tones=True)
    write_voice(os.path.join(root, "speakers", "tts", "voices"), speakers)
    with open(os.path.join(root, "speakers", "tts", "voices", "speakers.txt"), "w",
              encoding="utf-8") as out:
        out.write("# id sex\n0 male\n1 female\n2 M\n3 女\n4 f  SSB0005 north\n5 男\n")
    write_voice(os.path.join(root, "speakers-unknown", "tts", "voices"), speakers)


if __name__ == "__main__":
    main()
