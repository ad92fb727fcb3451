// Both recording companion libraries in the library folder, for tests of code that binds both.
#pragma once

namespace lumoset::test {

// Installs the fake audio and speech libraries the first time it is called and does nothing
// after: a library, once bound, has to stay as it is.
void installFakeLibrariesOnce();

}  // namespace lumoset::test
