// What start-up prepares around the windows: the desktop's runtime folder, and a clean close when
// the program is asked to end by a signal.
#pragma once

#include <QString>
#include <QStringList>

namespace lumoset {

#include <functional>

// The program's face on the desktop: the name of its desktop entry, by which the desktop matches
// its windows to the menu entry. Call after the application object exists and before the first
// window shows.
void presentToDesktop();

// The icon every window shows. Decoding its sizes takes longer than anything else the start
// does itself, and the desktop matches the windows to the entry's icon meanwhile: it can wait
// until the first window is drawn.
void showProgramIcon();

// Runs `work` once, on the UI thread, as soon as the event loop is idle after the first window
// has been drawn: for what no start needs.
void whenFirstDrawn(std::function<void()> work);

// What the command line asks for.
struct StartRequest {
    int feature = 0;      // the start-window button whose window opens first; 0: the start window
    bool screen = false;  // the picture window opens straight into selecting a screen area
    bool help = false;    // only the usage is wanted
    QString action;       // "--action NAME": one of desktopActionNames; empty when none
    QString complaint;    // why the command line can't be followed; empty when it can
    QString usage;
};

// What "--action" takes: the actions a desktop binds to keys.
inline const QStringList desktopActionNames = {
    QStringLiteral("speak-selection"), QStringLiteral("speak-clipboard"),
    QStringLiteral("translate-selection"), QStringLiteral("read-screen"), QStringLiteral("stop")};

// Reads "--open speak|listen|picture|translate", "--screen", "--action NAME" and "--help" from
// `arguments`, the
// command line with the program's name first; before the application object exists, so that a wrong
// command line or a request for help needs no display.
StartRequest readStartRequest(const QStringList& arguments);

// Names a private runtime folder in XDG_RUNTIME_DIR when the session gives none (a plain
// terminal, a container), as the window toolkit expects one; call before the application object.
void ensureRuntimeFolder();

// Leaves out the toolkit's notice that a headless platform can't pass a fixed window size on to
// a window system it doesn't have; every other message of the toolkit still goes out.
void dropHeadlessNotices();

// When something ends the program from inside its event loop (the window system's connection
// breaking makes the toolkit call exit), it ends at once instead of tearing down the objects
// its threads still use. Call after the global objects exist; `leaveNormally` before main returns.
void endAtOnceIfEndedEarly();
void leaveNormally();

// From now on SIGINT, SIGTERM and SIGHUP close every window, as a person closing them would (a
// feature window first, then the start window it brings back): the program then ends through its
// usual steps. Call after the application object exists.
void closeWindowsOnTermination();

}  // namespace lumoset
