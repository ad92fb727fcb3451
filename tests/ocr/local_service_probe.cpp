// Starts the local recognition service the way the program does, writes its process id and
// its endpoint on a line each, and ends: by returning from main, or with "abrupt" without any
// clean-up of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ocr/local_recognition_service.h"

int main(int argc, char** argv) {
    const std::string endpoint = lumoset::localRecognitionEndpoint();
    std::printf("%d\n%s\n", static_cast<int>(lumoset::localRecognitionProcess()), endpoint.c_str());
    std::fflush(stdout);
    if (argc > 1 && std::strcmp(argv[1], "abrupt") == 0) {
        std::_Exit(0);
    }
    return 0;
}
