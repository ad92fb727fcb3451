// Fatal errors of the platform layer shown to the person at the screen.
#pragma once

namespace lumoset {

// From now on a fatal error is also shown in an error box before the program ends, when it
// happens on the UI thread with a screen to show it on.
void showFatalErrorsInABox();

}  // namespace lumoset
