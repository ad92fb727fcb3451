#!/usr/bin/python3
"""Builds the small neural speech models the tests load: no training, only constant tables and
arithmetic.

make_models.py FOLDER SENTENCE writes FOLDER/asr/zh_cn (a SenseVoice-shaped recognizer whose
logits spell SENTENCE), FOLDER/tts/tts/tone (a VITS-shaped voice that answers every token of its
lexicon with TONE_SAMPLES samples of a 440 Hz tone at 22050 Hz) and the broken folders beside
them."""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper

FEATURES = 560  # 80 filter banks stacked 7 at a time
FRAMES = 4000  # more output frames than any test recording needs (about four minutes)
HEAD = ["<|zh|>", "<|NEUTRAL|>", "<|Speech|>", "<|woitn|>"]


def save(model, path):
    model.opset_import[0].version = 17
    model.ir_version = 8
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


def vits(metadata):
    """A voice whose output is a 440 Hz tone, TONE_SAMPLES samples for every input token."""
    step = 2 * np.pi * 440 / VOICE_RATE
    constant = lambda name, value, kind=TensorProto.INT64: helper.make_node(
        "Constant", [], [name], value=helper.make_tensor(name + "_value", kind, [], [value]))
    nodes = [
        helper.make_node("Shape", ["x"], ["shape"]),
        constant("one", 1),
        helper.make_node("Gather", ["shape", "one"], ["tokens"], axis=0),
        constant("per_token", TONE_SAMPLES),
        helper.make_node("Mul", ["tokens", "per_token"], ["count"]),
        constant("zero", 0),
        helper.make_node("Range", ["zero", "count", "one"], ["index"]),
        helper.make_node("Cast", ["index"], ["time"], to=TensorProto.FLOAT),
        constant("step", step, TensorProto.FLOAT),
        helper.make_node("Mul", ["time", "step"], ["phase"]),
        helper.make_node("Sin", ["phase"], ["wave"]),
        constant("half", 0.5, TensorProto.FLOAT),
        helper.make_node("Mul", ["wave", "half"], ["quiet"]),
        helper.make_node("Constant", [], ["layout"], value=helper.make_tensor(
            "layout_value", TensorProto.INT64, [3], [1, 1, -1])),
        helper.make_node("Reshape", ["quiet", "layout"], ["y"]),
    ]
    graph = helper.make_graph(
        nodes, "vits",
        [helper.make_tensor_value_info("x", TensorProto.INT64, ["N", "L"]),
         helper.make_tensor_value_info("x_length", TensorProto.INT64, ["N"]),
         helper.make_tensor_value_info("noise_scale", TensorProto.FLOAT, [1]),
         helper.make_tensor_value_info("length_scale", TensorProto.FLOAT, [1]),
         helper.make_tensor_value_info("noise_scale_w", TensorProto.FLOAT, [1]),
         helper.make_tensor_value_info("sid", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, 1, "S"])])
    model = helper.make_model(graph)
    for key, value in metadata.items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, value
    return model


VITS_METADATA = {"sample_rate": str(VOICE_RATE), "n_speakers": "1", "language": "Chinese",
                 "comment": "tone"}


def write_voice(folder, model):
    os.makedirs(folder, exist_ok=True)
    save(model, os.path.join(folder, "model.onnx"))
    with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as out:
        for index, character in enumerate(VOICE_CHARACTERS):
            out.write(f"p{index} {index}\n")
    with open(os.path.join(folder, "lexicon.txt"), "w", encoding="utf-8") as out:
        for index, character in enumerate(VOICE_CHARACTERS):
            out.write(f"{character} p{index}\n")


def write_recognizer(folder, model, tokens):
    os.makedirs(folder, exist_ok=True)
    save(model, os.path.join(folder, "model.onnx"))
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

    voice = vits(VITS_METADATA)
    write_voice(os.path.join(root, "tts", "tts", "tone"), voice)
    write_voice(os.path.join(root, "tts-no-lexicon", "tts", "tone"), voice)
    os.remove(os.path.join(root, "tts-no-lexicon", "tts", "tone", "lexicon.txt"))
    write_voice(os.path.join(root, "tts-no-metadata", "tts", "tone"),
                vits({k: v for k, v in VITS_METADATA.items() if k != "comment"}))
    write_voice(os.path.join(root, "tts-random", "tts", "tone"), voice)
    with open(os.path.join(root, "tts-random", "tts", "tone", "model.onnx"), "wb") as out:
        out.write(np.random.default_rng(62).bytes(4096))


if __name__ == "__main__":
    main()
