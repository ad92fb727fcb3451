// The two companion libraries: written once into a private library folder, then bound by name.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace lumoset {

inline constexpr const char* audioLibraryFile = "libbass.so";
inline constexpr const char* speechLibraryFile = "libmsc.so";

// The library images that the executable carries.
std::span<const unsigned char> audioLibraryImage();
std::span<const unsigned char> speechLibraryImage();

// Carries `image` in place of the built image of `fileName` for the rest of the process; the
// tests carry their recording stand-ins this way.
void carryLibraryImage(const std::string& fileName, std::vector<unsigned char> image);

// Where `image` is written as `fileName`: a folder below the private folder named by the first
// 16 hex digits of the image's SHA-256, so an updated image never meets an older file. Empty
// when the private folder is refused.
std::filesystem::path companionLibraryPath(const std::string& fileName,
                                           std::span<const unsigned char> image);

// Where the lookups of `fileName` begin; empty until its first ensureCompanionLibrary, or when
// the private folder was refused.
std::filesystem::path libraryFolder(const std::string& fileName);

// Writes `image` at its companionLibraryPath unless a file is already there (an existing file is
// never compared or replaced), then makes that file's folder the library folder of `fileName`.
// The process holds a shared lock on that folder from then on, which tells other Lumosets that
// the folder is in use.
void ensureCompanionLibrary(const std::string& fileName, std::span<const unsigned char> image);

// Removes the library folders of other builds (those of earlier versions, say) that no running
// Lumoset holds, with everything in them. The folders of the images this executable carries
// stay, held or not.
void removeUnusedCompanionFolders();

// The address of `function` in the companion library `fileName`, looked up on first use and
// cached. The library is searched in its library folder, then the run directory, then by the
// system's own search. A file in the library folder is loaded only when that folder and the file
// are this account's own and closed to others' writes, and it is loaded through the descriptor
// that was checked. A library or function that can't be bound ends the program with a message
// naming both on standard error and to the fatal-error reporter, exit code -1.
void* bindLibraryFunction(const std::string& fileName, const std::string& function);

template <class Function>
Function* bindFunction(const std::string& fileName, const std::string& function) {
    return reinterpret_cast<Function*>(bindLibraryFunction(fileName, function));
}

// Shown a fatal error's message (UTF-8) just before the program ends; the windows put up a box.
using FatalErrorReporter = std::function<void(const std::string& message)>;
void setFatalErrorReporter(FatalErrorReporter reporter);

// The file the library `fileName` was loaded from; empty when it is not loaded.
std::filesystem::path loadedLibraryPath(const std::string& fileName);

}  // namespace lumoset
