// Runs a test executable whose code needs no application object. Exchanges go through the web
// module, as the program's do.
#include <gtest/gtest.h>

#include "platform/web_transport.h"

int main(int argc, char** argv) {
    lumoset::useWebModule();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
