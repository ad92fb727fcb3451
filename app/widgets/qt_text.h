// Texts crossing into and out of the window toolkit, which holds them as Unicode.
#pragma once

#include <QString>
#include <filesystem>

#include "text/types.h"

namespace lumoset {

// A control's text as the program's GBK text; characters GBK lacks become "?".
Text fromQString(const QString& text);

// A GBK text as the control shows it.
QString toQString(const Text& text);

// A control's text as UTF-8 bytes, for the web: every character kept.
Text utf8FromQString(const QString& text);

// UTF-8 bytes (an answer of a web service) as the control shows them; bytes that are no UTF-8
// become U+FFFD.
QString qStringFromUtf8(const Text& utf8);

// A file name as the toolkit gives it (dialog, drop, typed) as a path in the file system's own
// encoding, the way the toolkit itself opens files.
std::filesystem::path pathFromQString(const QString& name);

// A path as the toolkit shows it.
QString qStringFromPath(const std::filesystem::path& path);

}  // namespace lumoset
