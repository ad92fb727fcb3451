/*
 * Loads the onnxruntime shared library at run time and calls it through its C function table, so
 * nothing links against it. OnnxRuntime opens the library, asks OrtGetApiBase for the table of
 * version 13, copies the functions used into a static Api and creates an environment; problem_
 * keeps the first failure, and open returns it. open builds session options, creates a session
 * from model bytes held in memory and reads the names of the first input and the first output.
 * Each OnnxSession calls through its runtime's api_, so it must not outlive that runtime. run
 * hands the caller's floats to the library, runs the session and passes the output's shape and
 * values to a callback before releasing the output.
 */
#include "services/recognition/onnx_runtime.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>

namespace lumoset::recognition {

namespace {

// The opaque objects of the C interface.
struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtAllocator;
struct OrtRunOptions;

using Status = OrtStatus*;

// The version of the function table asked for (onnxruntime 1.13's): every function used here is
// in it, at the place written beside it below.
constexpr std::uint32_t tableVersion = 13;

constexpr int loggingError = 3;
constexpr int tensorFloat = 1;
constexpr int arenaAllocator = 1;
constexpr int memoryDefault = 0;
constexpr int optimiseAll = 99;

// Mirrors the start of the structure that OrtGetApiBase returns, so the field order must stay as
// it is. Only getApi is called here.
struct ApiBase {
    const void* (*getApi)(std::uint32_t version);
    const char* (*versionString)();
};

}  // namespace

// The functions used, by their places in the library's function table.
struct OnnxRuntime::Api {
    // Each field is filled in the constructor by a take call with the place written beside it.
    // Adding a function needs both a field of the right signature and a take call.
    const char* (*errorMessage)(const OrtStatus*);                   // 2
    Status (*createEnv)(int level, const char* name, OrtEnv** out);  // 3
    Status (*createSessionFromArray)(const OrtEnv*, const void* model, std::size_t bytes,
                                     const OrtSessionOptions*, OrtSession** out);  // 8
    Status (*run)(OrtSession*, const OrtRunOptions*, const char* const* inputNames,
                  const OrtValue* const* inputs, std::size_t inputCount,
                  const char* const* outputNames, std::size_t outputCount,
                  OrtValue** outputs);                                                // 9
    Status (*createSessionOptions)(OrtSessionOptions** out);                          // 10
    Status (*disableMemoryPattern)(OrtSessionOptions*);                               // 17
    Status (*disableCpuArena)(OrtSessionOptions*);                                    // 19
    Status (*setGraphOptimizationLevel)(OrtSessionOptions*, int level);               // 23
    Status (*setIntraOpThreads)(OrtSessionOptions*, int threads);                     // 24
    Status (*setInterOpThreads)(OrtSessionOptions*, int threads);                     // 25
    Status (*inputName)(const OrtSession*, std::size_t, OrtAllocator*, char** out);   // 36
    Status (*outputName)(const OrtSession*, std::size_t, OrtAllocator*, char** out);  // 37
    Status (*createTensorWithData)(const OrtMemoryInfo*, void* data, std::size_t bytes,
                                   const std::int64_t* shape, std::size_t rank, int type,
                                   OrtValue** out);                                 // 49
    Status (*tensorData)(OrtValue*, void** out);                                    // 51
    Status (*dimensionsCount)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);  // 61
    Status (*dimensions)(const OrtTensorTypeAndShapeInfo*, std::int64_t* out,
                         std::size_t count);                                           // 62
    Status (*typeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo** out);          // 65
    Status (*createCpuMemoryInfo)(int allocator, int memory, OrtMemoryInfo** out);     // 69
    Status (*allocatorFree)(OrtAllocator*, void*);                                     // 76
    Status (*defaultAllocator)(OrtAllocator** out);                                    // 78
    void (*releaseEnv)(OrtEnv*);                                                       // 92
    void (*releaseStatus)(OrtStatus*);                                                 // 93
    void (*releaseMemoryInfo)(OrtMemoryInfo*);                                         // 94
    void (*releaseSession)(OrtSession*);                                               // 95
    void (*releaseValue)(OrtValue*);                                                   // 96
    void (*releaseTypeAndShape)(OrtTensorTypeAndShapeInfo*);                           // 99
    void (*releaseSessionOptions)(OrtSessionOptions*);                                 // 100
    Status (*addConfigEntry)(OrtSessionOptions*, const char* key, const char* value);  // 130
};

namespace {

// The function at `place` in the table `table`.
template <class Function>
void take(const void* table, std::size_t place, Function& function) {
    // The table is read as an array of untyped pointers, and the Function type decides how the
    // pointer is later called.
    function = reinterpret_cast<Function>(static_cast<void* const*>(table)[place]);
}

// The message of `status`, which is freed; empty for success (null).
std::string consume(const OnnxRuntime::Api* api, Status status);

}  // namespace

namespace {
// A null status is success.
std::string consume(const OnnxRuntime::Api* api, Status status) {
    if (status == nullptr) {
        return {};
    }
    // The message is copied before releaseStatus frees the status that owns it.
    std::string message = api->errorMessage(status);
    api->releaseStatus(status);
    // An empty message is replaced so that callers, which test for an empty string, still see the
    // failure.
    return message.empty() ? std::string("onnxruntime failed") : message;
}
}  // namespace

OnnxRuntime::OnnxRuntime(const std::string& folder) {
    // With no folder, only the bare file name is passed and dlopen's usual search decides where it
    // comes from.
    const std::string file = folder.empty()
                                 ? std::string("libonnxruntime.so")
                                 : (std::filesystem::path(folder) / "libonnxruntime.so").string();
    // RTLD_NOW resolves every symbol at load time, so a broken library fails here rather than on a
    // later call.
    library_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        problem_ = "can't load " + file;
        return;
    }
    const auto base = reinterpret_cast<const ApiBase* (*)()>(::dlsym(library_, "OrtGetApiBase"));
    // A null table means the library cannot supply version 13 of the function table.
    const void* table = base != nullptr ? base()->getApi(tableVersion) : nullptr;
    if (table == nullptr) {
        problem_ = file + " is not an onnxruntime of version 1.13 or later";
        return;
    }
    // One static table is shared by every OnnxRuntime in the process, so api_ stays valid for the
    // life of the process.
    static Api api;
    take(table, 2, api.errorMessage);
    take(table, 3, api.createEnv);
    take(table, 8, api.createSessionFromArray);
    take(table, 9, api.run);
    take(table, 10, api.createSessionOptions);
    take(table, 17, api.disableMemoryPattern);
    take(table, 19, api.disableCpuArena);
    take(table, 23, api.setGraphOptimizationLevel);
    take(table, 24, api.setIntraOpThreads);
    take(table, 25, api.setInterOpThreads);
    take(table, 36, api.inputName);
    take(table, 37, api.outputName);
    take(table, 49, api.createTensorWithData);
    take(table, 51, api.tensorData);
    take(table, 61, api.dimensionsCount);
    take(table, 62, api.dimensions);
    take(table, 65, api.typeAndShape);
    take(table, 69, api.createCpuMemoryInfo);
    take(table, 76, api.allocatorFree);
    take(table, 78, api.defaultAllocator);
    take(table, 92, api.releaseEnv);
    take(table, 93, api.releaseStatus);
    take(table, 94, api.releaseMemoryInfo);
    take(table, 95, api.releaseSession);
    take(table, 96, api.releaseValue);
    take(table, 99, api.releaseTypeAndShape);
    take(table, 100, api.releaseSessionOptions);
    take(table, 130, api.addConfigEntry);
    api_ = &api;
    OrtEnv* env = nullptr;
    // problem_ stays empty only when the environment was created.
    problem_ = consume(api_, api_->createEnv(loggingError, "lumoset-recognition", &env));
    env_ = env;
}

// The library stays loaded: its thread pools may outlive the last session.
OnnxRuntime::~OnnxRuntime() {
    // env_ stays null when loading or environment creation failed.
    if (env_ != nullptr) {
        api_->releaseEnv(static_cast<OrtEnv*>(env_));
    }
}

std::unique_ptr<OnnxSession> OnnxRuntime::open(const std::string& model, int threads, bool arena,
                                               std::string& problem) {
    // A runtime that failed to load reports its own problem for every open.
    if (!ready()) {
        problem = problem_;
        return nullptr;
    }
    OrtSessionOptions* options = nullptr;
    // Each step below runs only while every step before it has succeeded, so problem ends up
    // holding the first failure.
    problem = consume(api_, api_->createSessionOptions(&options));
    if (!problem.empty()) {
        return nullptr;
    }
    // The caller's count goes to the threads inside each operator, and operators share a single
    // thread among themselves.
    problem = consume(api_, api_->setIntraOpThreads(options, threads));
    if (problem.empty()) {
        problem = consume(api_, api_->setInterOpThreads(options, 1));
    }
    if (problem.empty()) {
        problem = consume(api_, api_->setGraphOptimizationLevel(options, optimiseAll));
    }
    // Every picture has its own size: memory patterns kept for each size seen would grow
    // without end.
    if (problem.empty()) {
        problem = consume(api_, api_->disableMemoryPattern(options));
    }
    // Threads waiting for work sleep rather than spin: the processors are shared.
    for (const char* key : {"session.intra_op.allow_spinning", "session.inter_op.allow_spinning"}) {
        if (problem.empty()) {
            problem = consume(api_, api_->addConfigEntry(options, key, "0"));
        }
    }
    // The arena is turned off only when the caller passes false.
    if (problem.empty() && !arena) {
        problem = consume(api_, api_->disableCpuArena(options));
    }
    OrtSession* session = nullptr;
    if (problem.empty()) {
        problem =
            consume(api_, api_->createSessionFromArray(static_cast<OrtEnv*>(env_), model.data(),
                                                       model.size(), options, &session));
    }
    // The options are released on every path once the session has been attempted.
    api_->releaseSessionOptions(options);
    if (!problem.empty()) {
        return nullptr;
    }
    OrtAllocator* allocator = nullptr;
    char* input = nullptr;
    char* output = nullptr;
    // Only the first input and the first output are named, so run feeds and reads just those.
    problem = consume(api_, api_->defaultAllocator(&allocator));
    if (problem.empty()) {
        problem = consume(api_, api_->inputName(session, 0, allocator, &input));
    }
    if (problem.empty()) {
        problem = consume(api_, api_->outputName(session, 0, allocator, &output));
    }
    // The names are copied before the memory holding them goes back to the allocator.
    std::string inputName = input != nullptr ? input : "";
    std::string outputName = output != nullptr ? output : "";
    for (char* name : {input, output}) {
        if (name != nullptr) {
            // The status of each free is consumed only to release it, so its message never
            // replaces problem.
            consume(api_, api_->allocatorFree(allocator, name));
        }
    }
    if (!problem.empty()) {
        // A session whose names could not be read is released rather than returned.
        api_->releaseSession(session);
        return nullptr;
    }
    return std::unique_ptr<OnnxSession>(
        new OnnxSession(*this, session, std::move(inputName), std::move(outputName)));
}

OnnxSession::OnnxSession(const OnnxRuntime& runtime, void* session, std::string input,
                         std::string output)
    : runtime_(runtime),
      session_(session),
      inputName_(std::move(input)),
      outputName_(std::move(output)) {}

OnnxSession::~OnnxSession() {
    // Calls through the runtime's api_, so the runtime must still exist when the session is
    // destroyed.
    runtime_.api_->releaseSession(static_cast<OrtSession*>(session_));
}

bool OnnxSession::run(const Tensor& input, Tensor& output, std::string& problem) {
    return run(
        input,
        [&](const std::vector<std::int64_t>& shape, const float* values) {
            // The count is the product of the dimensions, with negatives taken as 0. For example,
            // shape {1, 3, 48, 320} gives 46080 values to copy.
            std::size_t count = 1;
            for (const std::int64_t dimension : shape) {
                count *= static_cast<std::size_t>(std::max<std::int64_t>(dimension, 0));
            }
            // Both the shape and the values of `output` are replaced.
            output.shape = shape;
            output.values.assign(values, values + count);
        },
        problem);
}

bool OnnxSession::run(const Tensor& input, const OutputUse& use, std::string& problem) {
    const OnnxRuntime::Api* api = runtime_.api_;
    OrtMemoryInfo* memory = nullptr;
    // The memory info describes CPU memory for the input tensor and is only needed while that
    // tensor is created.
    problem = consume(api, api->createCpuMemoryInfo(arenaAllocator, memoryDefault, &memory));
    if (!problem.empty()) {
        return false;
    }
    OrtValue* in = nullptr;
    // The byte count comes from the values and the rank from the shape, so input.values must hold
    // as many floats as the shape's product.
    problem = consume(
        api, api->createTensorWithData(memory, const_cast<float*>(input.values.data()),
                                       input.values.size() * sizeof(float), input.shape.data(),
                                       input.shape.size(), tensorFloat, &in));
    api->releaseMemoryInfo(memory);
    if (!problem.empty()) {
        return false;
    }
    OrtValue* out = nullptr;
    const char* inputName = inputName_.c_str();
    const char* outputName = outputName_.c_str();
    problem = consume(api, api->run(static_cast<OrtSession*>(session_), nullptr, &inputName, &in, 1,
                                    &outputName, 1, &out));
    // The input tensor is released whether or not the run succeeded.
    api->releaseValue(in);
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (problem.empty()) {
        problem = consume(api, api->typeAndShape(out, &info));
    }
    std::size_t rank = 0;
    if (problem.empty()) {
        problem = consume(api, api->dimensionsCount(info, &rank));
    }
    // The shape is sized only after the rank is known. On an earlier failure it stays empty.
    std::vector<std::int64_t> shape(rank, 0);
    if (problem.empty()) {
        problem = consume(api, api->dimensions(info, shape.data(), rank));
    }
    if (info != nullptr) {
        api->releaseTypeAndShape(info);
    }
    void* data = nullptr;
    if (problem.empty()) {
        problem = consume(api, api->tensorData(out, &data));
    }
    if (problem.empty()) {
        // `values` points into the output tensor, which is released just below, so `use` must copy
        // whatever it keeps.
        use(shape, static_cast<const float*>(data));
    }
    if (out != nullptr) {
        // out is still null when the run itself failed.
        api->releaseValue(out);
    }
    return problem.empty();
}

}  // namespace lumoset::recognition
