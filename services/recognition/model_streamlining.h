// The PP-OCRv4 models as published spend much of their time on small steps between their
// convolutions: each convolution's output is scaled and shifted by a learned pair of numbers,
// passed through a hard swish written as four separate steps, and scaled and shifted again.
// Each step is a pass over a large tensor, and each keeps onnxruntime from holding the tensors in
// its blocked layout, so it converts them back and forth around every convolution.
// Streamlining rewrites those steps with the same arithmetic in fewer passes:
//   - a scale and shift after a convolution go into its weights and bias;
//   - x · clip(x + 3, 0, 6) / 6 becomes x · HardSigmoid(x), with HardSigmoid's slope 1/6 and
//     offset 1/2, the same function in two passes instead of four;
//   - a scale and shift before convolutions that pad nothing go into their weights and biases;
//     before others they become one per-channel BatchNormalization (mean 0, variance 1,
//     epsilon 0), one pass that stays in the blocked layout.
// Padding is why the last shift can't always go into the next convolution: the convolution pads
// with zeros after the shift, not before it. Everything else is left as it is.
#pragma once

#include <string>

namespace lumoset::recognition {

struct Streamlining {
    std::string model;     // the rewritten model, serialised; the input as it was when unreadable
    int convolutions = 0;  // scale-and-shift pairs taken into a convolution before them
    int hardSwishes = 0;   // hard swishes shortened
    int affines = 0;       // scale-and-shift pairs taken into convolutions after them or made one
};

// `model` (the bytes of an ONNX file) streamlined as described above.
Streamlining streamlinedModel(const std::string& model);

}  // namespace lumoset::recognition
