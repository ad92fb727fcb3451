// lumoset-recognition: picture to text on loopback, speaking the recognition endpoint's protocol.
//   lumoset-recognition [--port N] [--psm MODE] [--tessdata FOLDER] [--models FOLDER]
//                       [--runtime FOLDER]
// Pictures are read by PP-OCRv4 unless a request asks for Tesseract ("?engine=tesseract"); the
// models are looked for in the folder LUMOSET_OCR_MODELS names, else in ppocr/ beside the
// program, and onnxruntime beside it, unless named. Models that are missing or damaged are said
// once, in the log and to whoever started the service, and Tesseract reads every picture.
// Started with a pipe as standard input, it ends once that pipe's other end is closed: when
// whoever started it ends, however that happens.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "net/transport.h"
#include "services/recognition/recognizer.h"
#include "services/recognition/service.h"

namespace {

// One uniform block of text: on rendered pages of mixed Chinese and English lines it read
// every character, where the automatic and single-column modes misread some, and it needs the
// least memory on photo-sized pages.
constexpr int defaultPageMode = 6;

int usage() {
    std::fprintf(stderr,
                 "usage: lumoset-recognition [--port N] [--psm MODE] [--tessdata FOLDER] "
                 "[--models FOLDER] [--runtime FOLDER]\n");
    return 2;
}

// Ends the process once standard input, a pipe, reaches its end.
void endWithStandardInput() {
    struct stat input {};
    if (::fstat(STDIN_FILENO, &input) != 0 || !S_ISFIFO(input.st_mode)) {
        return;
    }
    std::thread([] {
        char ignored[64];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, ignored, sizeof ignored);
            if (got == 0 || (got < 0 && errno != EINTR)) {
                ::_exit(0);
            }
        }
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    // The engine's thread pool reads its limit when the library loads: with the limit unset,
    // start again with it. Two threads fighting over two cores are several times slower.
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    if (limit == nullptr || std::strcmp(limit, "1") != 0) {
        ::setenv("OMP_THREAD_LIMIT", "1", 1);
        ::execv("/proc/self/exe", argv);  // returns only on failure: carry on as we are
    }
    // Pictures named by address are fetched over libcurl in this process; tests name the
    // authority of their own https servers in the environment the program passes on.
    const char* authorities = std::getenv("LUMOSET_TEST_CA_FILE");
    lumoset::setTransport({&lumoset::curlExchange, authorities != nullptr ? authorities : ""});
    int port = 0;
    int pageMode = defaultPageMode;
    std::string dataPath;
    std::error_code noProgram;
    const std::filesystem::path programFolder =
        std::filesystem::read_symlink("/proc/self/exe", noProgram).parent_path();
    const char* modelsFolder = std::getenv("LUMOSET_OCR_MODELS");
    std::string models = modelsFolder != nullptr && *modelsFolder != '\0'
                             ? std::string(modelsFolder)
                             : (programFolder / "ppocr").string();
    std::string runtime = programFolder.string();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string value = argv[++i];
        char* end = nullptr;
        if (option == "--port" || option == "--psm") {
            const long number = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || number < 0 || number > 65535) {
                return usage();
            }
            (option == "--port" ? port : pageMode) = static_cast<int>(number);
        } else if (option == "--tessdata") {
            dataPath = value;
        } else if (option == "--models") {
            models = value;
        } else if (option == "--runtime") {
            runtime = value;
        } else {
            return usage();
        }
    }
    // The models' large buffers, of another size for every picture, are mapped and given back
    // whole when freed, instead of being kept by the allocator's pools.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    std::signal(SIGPIPE, SIG_IGN);  // a client gone mid-answer ends that exchange only
    endWithStandardInput();
    const std::string key = lumoset::recognition::freshKey();
    if (key.empty()) {
        std::fprintf(stderr, "lumoset-recognition: no random key\n");
        return 1;
    }
    // A second engine only when two requests overlap and a second processor can take it.
    const std::size_t engines = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                                        lumoset::recognition::requestThreads);
    lumoset::recognition::Recognizer recognizer(engines);
    if (!recognizer.load(dataPath, pageMode)) {
        std::fprintf(stderr, "lumoset-recognition: can't load chi_sim+eng\n");
        return 1;
    }
    std::string notice;
    if (const std::string problem = recognizer.loadPaddle(models, runtime); !problem.empty()) {
        notice.append("PP-OCRv4 can't be used: ")
            .append(problem)
            .append("; pictures are read with Tesseract");
        std::fprintf(stderr, "lumoset-recognition: %s\n", notice.c_str());
    }
    if (!lumoset::recognition::serve(recognizer, port, key, notice)) {
        std::fprintf(stderr, "lumoset-recognition: can't listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    return 0;
}
