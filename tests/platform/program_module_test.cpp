// The program's modules, opened on first use: found in the build, and a module that can't be
// loaded is a failure value, said once, never a crash.
#include "platform/program_module.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "net/web_module.h"
#include "tests/support/test_support.h"

using namespace lumoset;

TEST(ProgramModule, IsFoundInTheBuildOrIsAFailureNamingItSaidOnce) {
    const struct {
        const char* file;
        bool loads;
        const char* reason;
    } cases[] = {
        {webModuleFile, true, ""},
        {"lumoset-no-such-module.so", false, "not found"},
        // A shared object beside the program that is no module of ours.
        {"lumoset-probe.so", false, "has no lumoset_module_table"},
    };
    const test::ChildResult result = test::runInChild([&] {
        for (const auto& c : cases) {
            for (int call = 0; call < 2; ++call) {
                const Outcome<const void*> loaded = loadProgramModule(c.file);
                if (loaded.ok() != c.loads) {
                    std::fprintf(stderr, "unexpected: %s\n", c.file);
                    std::_Exit(1);
                }
            }
        }
        const auto web = programModule<WebModule>(webModuleFile);
        std::_Exit(web && web.value()->exchange != nullptr ? 0 : 1);
    });
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    std::vector<std::string> said;
    std::istringstream lines(result.errorOutput);
    for (std::string line; std::getline(lines, line);) {
        said.push_back(line);
    }
    ASSERT_EQ(said.size(), 2u) << result.errorOutput;
    for (std::size_t i = 0; i < said.size(); ++i) {
        const auto& c = cases[i + 1];
        EXPECT_NE(said[i].find(std::string("the program module ") + c.file + " can't be loaded"),
                  std::string::npos)
            << said[i];
        EXPECT_NE(said[i].find(c.reason), std::string::npos) << said[i];
    }
}
