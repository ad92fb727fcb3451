// Small helpers shared by the tests of every subsystem.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QString;
class QWidget;

namespace lumoset::test {

// A fresh, empty folder below the test's temporary folder, removed when it goes out of scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& bytes);

// Seconds of silence as 16-bit mono samples at `rate` Hz.
std::string silence(double seconds, int rate = 16000);

// Dispatches events until `done` holds or `limit` passes; returns whether `done` held.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Makes the library file `built` the image this process carries as `fileName`: the program then
// writes and binds it as it would the built library, in the folder named by its own digest, so
// neither an older stand-in nor the real library is ever taken for it.
void installLibrary(const std::filesystem::path& built, const std::string& fileName);

// Types `text` into `control` as a person would: ASCII key by key, a line break as Return, and
// every other character as an input method commits it.
void typeText(QWidget* control, const QString& text);

// Clicks `opener` and answers the file dialog it opens as a person would: types `name` into the
// dialog's name field and presses Enter. A dialog that doesn't take the name fails the test and
// is cancelled, so the test never hangs in it.
void chooseInFileDialog(QWidget* opener, const QString& name);

// Saves a picture of `widget` as PNG into $LUMOSET_SCREENSHOT_DIR when that is set.
void saveScreenshot(QWidget& widget, const std::string& name);

// While it lives, what this process and the processes it starts write to standard error goes
// into a file instead; text() reads it.
class CapturedStandardError {
  public:
    CapturedStandardError();
    ~CapturedStandardError();
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    std::string text() const;

  private:
    int saved_ = -1;
    int file_ = -1;
};

// A child process's exit code and what it wrote to standard error.
struct ChildResult {
    int exitCode = -1;
    std::string errorOutput;
};

// Runs `body` in a forked child process and reports how it ended. The child exits 0 when
// `body` returns.
ChildResult runInChild(const std::function<void()>& body);

}  // namespace lumoset::test
