// GraphicsMagick's temporary files (the pixel cache of a picture too large for memory), kept in
// a folder of the process's own below the private folder rather than loose in $TMPDIR.
#pragma once

#include <filesystem>

namespace lumoset {

// Makes "pictures-<pid>" below the private folder (mode 0700) and names it to GraphicsMagick,
// which reads MAGICK_TMPDIR, after removing the folders of that kind whose process no longer runs
// (one killed, say). The folder goes when the process exits. Call at the start, before any
// thread runs: it sets an environment variable. Returns the folder, or empty when none could be
// made (GraphicsMagick then keeps to $TMPDIR).
std::filesystem::path keepPictureCachePrivate();

// Removes the folder now, for an end that skips exit's clean-up (std::_Exit).
void removePictureCache();

}  // namespace lumoset
