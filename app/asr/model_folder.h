// The user's folder of speech models, kept in the user's settings, and what the window says when
// a language has no model.
#pragma once

#include <QString>
#include <filesystem>

namespace lumoset {

// The folder of models chosen in the speech-to-text window; empty until one is chosen.
std::filesystem::path chosenModelFolder();
void setChosenModelFolder(const std::filesystem::path& folder);

// Where a model for `languageName` ("zh_cn", "en_us", ...) goes and which files it needs, for a
// person who asked for `caption` (普通话, 粤语, English).
QString missingModelMessage(const QString& caption, const char* languageName);

// That the model for `caption` can't be used, and the speech library's `problem` with it.
QString unusableModelMessage(const QString& caption, const QString& problem);

}  // namespace lumoset
