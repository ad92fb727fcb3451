// What the desktop asks of a running Lumoset, by D-Bus, by "--action" or by a shortcut: speaking
// the selection, the clipboard or a given text, translating the selection, reading an area of the
// screen, stopping speech and opening a window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "app/desktop/text_popup.h"
#include "platform/ui_thread.h"

#include "tts/synthesis_run.h"

namespace lumoset {

class MainWindow;

class DesktopActions : public QObject {
    Q_OBJECT

  public:
    // The windows that Open shows belong to `start`.
    explicit DesktopActions(MainWindow& start);
    ~DesktopActions() override;

    // Speaks `text` sentence by sentence with the text-to-speech window's voice and settings
    // (as last kept when it isn't open), without opening a window. Whatever was being
    // spoken stops first.
    void speakText(const QString& text);
    // Speaks the selection (the X11 PRIMARY selection, or the clipboard where there is none);
    // while speech plays, stops it instead.
    void speakSelection();
    // Speaks the clipboard's text; while speech plays, stops it instead.
    void speakClipboard();
    // Translates the selection into `target` (a language as the translation window names it;
    // empty: English for Chinese text, Chinese for any other) and shows the translation in a
    // popup beside the pointer.
    void translateSelection(const QString& target);
    // Lets the user select a screen area (or the desktop's portal choose one) and shows its text
    // in a popup beside the pointer, copied to the clipboard.
    void readScreenArea();
    // Stops the speech playing, the text-to-speech window's included.
    void stopSpeaking();
    // Shows the start window (""), or the window of "speak", "listen", "picture" or
    // "translate", or the picture window selecting a screen area ("screen"), or the settings
    // ("settings"); a window of that kind already open is raised. False for any other name.
    bool open(const QString& feature);

    // What Open("settings") does; none until the settings can be shown.
    std::function<void()> openSettings;

    // Runs the action named as "--action" names it.
    void run(const QString& action);

    // The popup shown last, while it is open.
    TextPopup* popup() const { return popup_.data(); }

    // Whether speech is still being made or played, a screen area being chosen, or a
    // translation or recognition awaited.
    bool busy() const;

  private:
    // Speaks `text` unless speech plays, which is stopped instead.
    void speakOrStop(const QString& text);

    // A new popup beside the pointer in place of the last one.
    TextPopup* newPopup();

    MainWindow& start_;
    QPointer<TextPopup> popup_;
    // Translates or recognises for the popup.
    WorkerThread popupWorker_;
};

}  // namespace lumoset
