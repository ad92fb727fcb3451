// The commands of lumoset-cli. Each takes the program name followed by its own arguments and
// gives the exit status.
#pragma once

#include <QStringList>

namespace lumoset::cli {

int speak(const QStringList& arguments);
int voices(const QStringList& arguments);
int transcribe(const QStringList& arguments);
int read(const QStringList& arguments);
int translate(const QStringList& arguments);
int models(const QStringList& arguments);

// Whether "models install" is at work, and the way to end it early, leaving nothing behind.
bool modelInstallBusy();
void cancelModelInstall();

}  // namespace lumoset::cli
