// Parts of the program that stand on large libraries no start needs (picture decoding, the web
// transport, sound capture) are shared modules of their own, opened on first use. The C entry
// `programModuleEntry` of each returns the table of functions the module offers; program and
// modules come from one build, so the tables hold C++ types.
#pragma once

#include <string>

#include "platform/outcome.h"

namespace lumoset {

// The one symbol a module exports.
inline constexpr char programModuleEntry[] = "lumoset_module_table";

// The failure code of a module that can't be loaded.
inline constexpr int moduleNotLoaded = 1;

// The table of the module `fileName`, loaded on first use and kept for the rest of the process.
// The module lies where the helper programs do: beside the program in a build folder, in the
// install's libexec folder otherwise; a program in a build folder also finds it in the build's
// own output folder, which is how the tests' and benchmarks' programs find it. A module that
// can't be loaded, or has no entry, is a failure naming it and the reason, said once on
// standard error; later calls give the same failure without trying again.
Outcome<const void*> loadProgramModule(const std::string& fileName);

template <class Table>
Outcome<const Table*> programModule(const std::string& fileName) {
    Outcome<const void*> loaded = loadProgramModule(fileName);
    if (!loaded) {
        return loaded.failure();
    }
    return static_cast<const Table*>(loaded.value());
}

}  // namespace lumoset
