// A test of the program's windows: the feature windows use the global engines, for which the
// recording fakes stand in; each test has a run directory of its own.
#pragma once

#include <gtest/gtest.h>

#include "app/globals.h"
#include "platform/run_directory.h"
#include "tests/fakes/fake_libraries.h"
#include "tests/support/test_support.h"

namespace lumoset::test {

class WithWindows : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        installFakeLibrariesOnce();
        createGlobals();
    }
    static void TearDownTestSuite() { releaseGlobals(); }
    void SetUp() override { setRunDirectory(run_.path()); }

    TempDir run_;
};

}  // namespace lumoset::test
