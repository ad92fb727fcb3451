// onnxruntime's C interface, bound at run time: the library (the one the neural speech runtime
// brings) ships no header, so the few functions used here are taken from its function table by
// their places in it, which the library keeps from one version to the next.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumoset::recognition {

// A float tensor: its dimensions and its values in row-major order.
struct Tensor {
    std::vector<std::int64_t> shape;
    std::vector<float> values;
};

class OnnxSession;

class OnnxRuntime {
  public:
    // Loads libonnxruntime.so from `folder` (empty: the system's search). Check ready().
    explicit OnnxRuntime(const std::string& folder);
    ~OnnxRuntime();
    OnnxRuntime(const OnnxRuntime&) = delete;
    OnnxRuntime& operator=(const OnnxRuntime&) = delete;

    bool ready() const { return problem_.empty(); }
    // Why the runtime can't be used; empty when it can.
    const std::string& problem() const { return problem_; }

    // A session on `model` (the bytes of an ONNX file), running each node on up to `threads`
    // threads, its memory kept in an arena from run to run or not; null with `problem` set when
    // the bytes can't be read as a model.
    std::unique_ptr<OnnxSession> open(const std::string& model, int threads, bool arena,
                                      std::string& problem);

    // The functions used, laid out in the library's function table.
    struct Api;

  private:
    friend class OnnxSession;
    void* library_ = nullptr;
    const Api* api_ = nullptr;
    void* env_ = nullptr;
    std::string problem_;
};

// One model, run by any number of threads at once.
class OnnxSession {
  public:
    ~OnnxSession();
    OnnxSession(const OnnxSession&) = delete;
    OnnxSession& operator=(const OnnxSession&) = delete;

    // Runs the model on `input` (its first input) and gives back its first output; false with
    // `problem` set when the run fails.
    bool run(const Tensor& input, Tensor& output, std::string& problem);

    // The same, the output's dimensions and values lent to `use` for the time of the call
    // instead of copied.
    using OutputUse =
        std::function<void(const std::vector<std::int64_t>& shape, const float* values)>;
    bool run(const Tensor& input, const OutputUse& use, std::string& problem);

  private:
    friend class OnnxRuntime;
    OnnxSession(const OnnxRuntime& runtime, void* session, std::string input, std::string output);
    const OnnxRuntime& runtime_;
    void* session_;
    const std::string inputName_;
    const std::string outputName_;
};

}  // namespace lumoset::recognition
