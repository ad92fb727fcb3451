// Keeps GraphicsMagick's temporary files private as the program does at its start, holds a
// picture whose pixels GraphicsMagick must keep on disk, and writes the cache folder, its mode
// and the files in it, a line each. Then it ends: by returning; with "interrupt" as the command
// line ends on Ctrl+C (std::_Exit after removing the folder); or killed, with "kill".
#include <signal.h>
#include <sys/stat.h>

#include <Magick++.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/picture_cache.h"

int main(int argc, char** argv) {
    const std::filesystem::path folder = lumoset::keepPictureCachePrivate();
    Magick::InitializeMagick(nullptr);
    // Too little memory for the pixels: the cache goes to disk, as with a picture too large.
    MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, 1 << 20);
    MagickLib::SetMagickResourceLimit(MagickLib::MapResource, 1 << 20);
    Magick::Image picture(Magick::Geometry(1000, 1000), Magick::Color("white"));
    picture.pixelColor(1, 1, Magick::Color("black"));
    struct stat status {};
    ::stat(folder.c_str(), &status);
    std::printf("%s\n%o\n", folder.c_str(), status.st_mode & 0777);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::printf("%s\n", entry.path().filename().c_str());
    }
    std::fflush(stdout);
    const char* ending = argc > 1 ? argv[1] : "return";
    if (std::strcmp(ending, "kill") == 0) {
        ::raise(SIGKILL);
    }
    if (std::strcmp(ending, "interrupt") == 0) {
        lumoset::removePictureCache();
        std::_Exit(130);
    }
    return 0;
}
