#include "platform/program_module.h"

#include <dlfcn.h>
#include <errno.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/run_directory.h"

namespace lumoset {

namespace fs = std::filesystem;

namespace {

std::mutex moduleMutex;
std::map<std::string, Outcome<const void*>> loadedModules;

std::vector<fs::path> candidates(const std::string& fileName) {
    std::vector<fs::path> places{helperProgram(fileName)};
#ifdef LUMOSET_MODULE_FOLDER
    if (!runsInstalled()) {
        places.push_back(fs::path(LUMOSET_MODULE_FOLDER) / fileName);
    }
#endif
    return places;
}

Outcome<const void*> openModule(const std::string& fileName) {
    std::string reason = "not found";
    for (const fs::path& place : candidates(fileName)) {
        std::error_code error;
        if (!fs::exists(place, error)) {
            continue;
        }
        void* handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* complaint = ::dlerror();
            reason = complaint != nullptr ? complaint : "it can't be loaded";
            continue;
        }
        using Entry = const void* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, programModuleEntry));
        if (entry == nullptr) {
            reason = place.string() + " has no " + programModuleEntry;
            continue;
        }
        return entry();
    }
    return Failure{moduleNotLoaded,
                   "the program module " + fileName + " can't be loaded: " + reason};
}

}  // namespace

Outcome<const void*> loadProgramModule(const std::string& fileName) {
    std::lock_guard lock(moduleMutex);
    if (auto found = loadedModules.find(fileName); found != loadedModules.end()) {
        return found->second;
    }
    Outcome<const void*> loaded = openModule(fileName);
    if (!loaded) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name,
                     loaded.failure().message.c_str());
    }
    loadedModules.emplace(fileName, loaded);
    return loaded;
}

}  // namespace lumoset
