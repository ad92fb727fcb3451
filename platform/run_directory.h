// Where the program's parts and working folders lie.
//
// A build folder is marked by the file "lumoset-build-folder" beside its executables: a program
// started there keeps its working folders beside itself and finds its helper programs there too.
// Anywhere else the program counts as installed: its helper programs lie in the install's
// libexec folder (found relative to the executable, so a moved prefix still works), the cache
// goes below $XDG_CACHE_HOME/lumoset/ and saved speech below $XDG_DATA_HOME/lumoset/, and
// nothing is written next to the executable.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace lumoset {

// The name of the file that marks a build folder.
inline constexpr const char* buildFolderMarker = "lumoset-build-folder";

// The folder of the running executable; empty when that can't be told.
std::filesystem::path programFolder();

// The two roots the working folders lie in.
struct WorkingRoots {
    std::filesystem::path cache;  // holds 缓存
    std::filesystem::path data;   // holds 音频
};

// The roots for a program in `folder`, with `variable` reading the environment (nullptr when
// unset): the folder itself when it is a build folder, otherwise the user's XDG folders.
// Relative XDG values are ignored, as the XDG base-directory rules require.
WorkingRoots workingRootsFor(const std::filesystem::path& folder,
                             const std::function<const char*(const char*)>& variable);

// The user's own folder of Lumoset's data, $XDG_DATA_HOME/lumoset (~/.local/share/lumoset),
// wherever the program runs from; `variable` reads the environment.
std::filesystem::path userDataFolder(const std::function<const char*(const char*)>& variable);

// A data file the program ships (models.json): beside the executable in a build folder, in the
// install's share/lumoset folder otherwise.
std::filesystem::path shippedFile(const std::string& name);

// Whether the running program is an installed one rather than one in its build folder.
bool runsInstalled();

// The folder the working folders lie in when they lie together: the program's folder unless
// pointed elsewhere. An installed program keeps them in its XDG folders instead.
std::filesystem::path runDirectory();

// Points every working folder below `folder`; the tests give each program instance one of its own.
void setRunDirectory(const std::filesystem::path& folder);

// The working folders.
std::filesystem::path cacheFolder();     // 缓存: removed when the start window closes
std::filesystem::path uploadFolder();    // 缓存/上传: the last recording
std::filesystem::path downloadFolder();  // 缓存/下载: per-sentence speech
std::filesystem::path audioFolder();     // 音频: saved speech, kept

// The path of the helper program `name` (the local recognition service): beside the executable
// in a build folder, in the install's libexec folder otherwise.
std::filesystem::path helperProgram(const std::string& name);

}  // namespace lumoset
