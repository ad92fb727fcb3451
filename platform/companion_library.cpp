#include "platform/companion_library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "platform/private_folder.h"
#include "platform/run_directory.h"

extern "C" {
extern const unsigned char lumoset_audio_library_image[];
extern const unsigned long lumoset_audio_library_image_size;
extern const unsigned char lumoset_speech_library_image[];
extern const unsigned long lumoset_speech_library_image_size;
extern const char lumoset_audio_library_digest[];
extern const char lumoset_speech_library_digest[];
}

namespace lumoset {

namespace fs = std::filesystem;

namespace {

struct LoadedLibrary {
    void* handle = nullptr;
    fs::path path;
    // The checked file a library in the library folder was loaded through. It stays open while
    // the library is loaded: the loader knows the library by the descriptor's name, which must
    // not come to mean another file.
    Descriptor file;
    std::map<std::string, void*> functions;
};

std::mutex libraryMutex;
std::map<std::string, fs::path> libraryFolders;
std::map<std::string, LoadedLibrary> loadedLibraries;

std::mutex imageMutex;
std::map<std::string, std::span<const unsigned char>> carriedImages;
std::list<std::vector<unsigned char>> keptImages;
std::map<std::pair<const unsigned char*, std::size_t>, std::string> carriedNames;

std::span<const unsigned char> carriedImage(const std::string& fileName,
                                            std::span<const unsigned char> built) {
    std::lock_guard lock(imageMutex);
    auto found = carriedImages.find(fileName);
    return found == carriedImages.end() ? built : found->second;
}

// The first 16 hex digits of the image's SHA-256. The build works them out for the images it
// carries; an image carried in their place is digested once, as it never goes away.
std::string imageFolderName(std::span<const unsigned char> image) {
    if (image.data() == lumoset_audio_library_image &&
        image.size() == lumoset_audio_library_image_size) {
        return lumoset_audio_library_digest;
    }
    if (image.data() == lumoset_speech_library_image &&
        image.size() == lumoset_speech_library_image_size) {
        return lumoset_speech_library_digest;
    }
    std::lock_guard lock(imageMutex);
    const bool carried = std::any_of(keptImages.begin(), keptImages.end(),
                                     [&](const auto& kept) { return kept.data() == image.data(); });
    const std::pair key(image.data(), image.size());
    if (auto found = carriedNames.find(key); carried && found != carriedNames.end()) {
        return found->second;
    }
    const QByteArrayView bytes(image.data(), static_cast<qsizetype>(image.size()));
    std::string name =
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16).toStdString();
    if (carried) {
        carriedNames.emplace(key, name);
    }
    return name;
}

// The private folder is checked on the way to the image folder, every time.
Descriptor openLibraryFolder(const fs::path& folder) {
    const Descriptor privateFolder = openOwnFolder(AT_FDCWD, folder.parent_path());
    return privateFolder ? makeOwnFolder(privateFolder.get(), folder.filename()) : Descriptor();
}

// The library folders this process uses, each open and held with a shared lock for as long as
// the process runs, so that another Lumoset starting meanwhile leaves them alone.
std::map<fs::path, Descriptor> heldFolders;

// Opens (making it when missing) and holds the library folder `folder`. A folder removed
// between its opening and its lock is made again.
Descriptor holdLibraryFolder(const fs::path& folder) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        Descriptor opened = openLibraryFolder(folder);
        if (!opened) {
            return {};
        }
        std::lock_guard lock(libraryMutex);
        if (heldFolders.count(folder) != 0) {
            return opened;
        }
        struct stat info {};
        Descriptor held(::fcntl(opened.get(), F_DUPFD_CLOEXEC, 0));
        if (held && ::flock(held.get(), LOCK_SH) == 0 && ::fstat(held.get(), &info) == 0 &&
            info.st_nlink > 0) {
            heldFolders.emplace(folder, std::move(held));
            return opened;
        }
    }
    return {};
}

// The names in the open folder `folder`, "." and ".." left out.
std::vector<std::string> entryNames(int folder) {
    std::vector<std::string> names;
    DIR* listing = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (listing == nullptr) {
        return names;
    }
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(listing);
    return names;
}

// Whether `name` is how imageFolderName names a folder: 16 lowercase hex digits.
bool isImageFolderName(const std::string& name) {
    return name.size() == 16 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::mutex reporterMutex;
FatalErrorReporter fatalErrorReporter;

[[noreturn]] void stopForMissing(const std::string& fileName, const std::string& function) {
    const std::string message =
        "无法调用库文件 " + fileName + " 中的函数 " + function + "，程序将退出。";
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    FatalErrorReporter report;
    {
        std::lock_guard lock(reporterMutex);
        report = fatalErrorReporter;
    }
    if (report) {
        report(message);
    }
    std::_Exit(-1);
}

// Loads `fileName` from its library folder through the descriptor that was checked.
void* openCheckedLibrary(const fs::path& folder, const std::string& fileName,
                         LoadedLibrary& library) {
    const Descriptor folderFd = openLibraryFolder(folder);
    Descriptor file = folderFd ? openOwnFile(folderFd.get(), fileName) : Descriptor();
    if (!file) {
        return nullptr;
    }
    const std::string viaDescriptor = "/proc/self/fd/" + std::to_string(file.get());
    void* handle = ::dlopen(viaDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
        library.path = folder / fileName;
        library.file = std::move(file);
    }
    return handle;
}

void* openLibrary(const std::string& fileName, LoadedLibrary& library) {
    const fs::path folder = libraryFolders[fileName];
    if (!folder.empty()) {
        if (void* handle = openCheckedLibrary(folder, fileName, library)) {
            return handle;
        }
    }
    // A relative run directory would be the current folder, which anybody may have chosen.
    const fs::path run = runDirectory();
    if (run.is_absolute()) {
        const fs::path candidate = run / fileName;
        if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            library.path = candidate;
            return handle;
        }
    }
    void* handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
        library.path = fileName;
    }
    return handle;
}

}  // namespace

std::span<const unsigned char> audioLibraryImage() {
    return carriedImage(audioLibraryFile,
                        {lumoset_audio_library_image, lumoset_audio_library_image_size});
}

std::span<const unsigned char> speechLibraryImage() {
    return carriedImage(speechLibraryFile,
                        {lumoset_speech_library_image, lumoset_speech_library_image_size});
}

void carryLibraryImage(const std::string& fileName, std::vector<unsigned char> image) {
    std::lock_guard lock(imageMutex);
    // Earlier images stay: a caller may still hold a span of one.
    carriedImages[fileName] = keptImages.emplace_back(std::move(image));
}

fs::path companionLibraryPath(const std::string& fileName, std::span<const unsigned char> image) {
    const fs::path folder = privateTemporaryFolder();
    return folder.empty() ? fs::path() : folder / imageFolderName(image) / fileName;
}

fs::path libraryFolder(const std::string& fileName) {
    std::lock_guard lock(libraryMutex);
    auto found = libraryFolders.find(fileName);
    return found == libraryFolders.end() ? fs::path() : found->second;
}

void ensureCompanionLibrary(const std::string& fileName, std::span<const unsigned char> image) {
    const fs::path place = companionLibraryPath(fileName, image);
    const Descriptor folder = place.empty() ? Descriptor() : holdLibraryFolder(place.parent_path());
    if (folder) {
        placeOnce(folder.get(), fileName, image);
    }
    std::lock_guard lock(libraryMutex);
    libraryFolders[fileName] = folder ? place.parent_path() : fs::path();
}

void removeUnusedCompanionFolders() {
    const fs::path root = privateTemporaryFolder();
    const Descriptor rootFolder = root.empty() ? Descriptor() : openOwnFolder(AT_FDCWD, root);
    if (!rootFolder) {
        return;
    }
    const std::string carried[] = {imageFolderName(audioLibraryImage()),
                                   imageFolderName(speechLibraryImage())};
    for (const std::string& name : entryNames(rootFolder.get())) {
        if (!isImageFolderName(name) ||
            std::find(std::begin(carried), std::end(carried), name) != std::end(carried)) {
            continue;
        }
        {
            std::lock_guard lock(libraryMutex);
            if (heldFolders.count(root / name) != 0) {
                continue;
            }
        }
        const Descriptor folder = openOwnFolder(rootFolder.get(), name);
        if (!folder || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;  // a running Lumoset holds it
        }
        for (const std::string& entry : entryNames(folder.get())) {
            ::unlinkat(folder.get(), entry.c_str(), 0);
        }
        ::unlinkat(rootFolder.get(), name.c_str(), AT_REMOVEDIR);
    }
}

void* bindLibraryFunction(const std::string& fileName, const std::string& function) {
    std::unique_lock lock(libraryMutex);
    LoadedLibrary& library = loadedLibraries[fileName];
    if (library.handle == nullptr) {
        library.handle = openLibrary(fileName, library);
        if (library.handle == nullptr) {
            lock.unlock();
            stopForMissing(fileName, function);
        }
    }
    auto found = library.functions.find(function);
    if (found != library.functions.end()) {
        return found->second;
    }
    void* address = ::dlsym(library.handle, function.c_str());
    if (address == nullptr) {
        lock.unlock();
        stopForMissing(fileName, function);
    }
    library.functions.emplace(function, address);
    return address;
}

void setFatalErrorReporter(FatalErrorReporter reporter) {
    std::lock_guard lock(reporterMutex);
    fatalErrorReporter = std::move(reporter);
}

fs::path loadedLibraryPath(const std::string& fileName) {
    std::lock_guard lock(libraryMutex);
    auto found = loadedLibraries.find(fileName);
    return found == loadedLibraries.end() ? fs::path() : found->second.path;
}

}  // namespace lumoset
