// What a person chose in the windows, kept from one run to the next in the user's settings file
// (~/.config/lumoset/lumoset.conf): the voice and its settings, the dictation language and model
// folder, the picture recognition engine, the shortcuts and whether Lumoset stays in the tray.
#pragma once

#include <QString>
#include <filesystem>
#include <map>
#include <string>

#include "tts/synthesis_run.h"

namespace lumoset {

struct UserChoices {
    VoiceSettings voice;                // the text-to-speech window's voice and settings
    std::string dictationLanguage;      // the speech-to-text language's name ("zh_cn", ...)
    std::filesystem::path modelFolder;  // the speech-to-text window's model folder; empty: none
    bool onlineRecognition = false;     // pictures go to the online service, not this machine's
    std::map<std::string, QString>
        shortcuts;            // action name ("speak-selection") to key ("Ctrl+Alt+S")
    bool keepInTray = false;  // closing the start window leaves Lumoset in the tray
};

// The choices of a person who has made none.
UserChoices defaultChoices();

// The choices the settings file holds now: what it holds and keeps sound, the defaults for the
// rest. A file that can't be read gives every default and says so on standard error, once in a
// run.
UserChoices userChoices();

// Writes `choices` into the settings file (each a key of its own; other keys stay as they are),
// unless it can't be read: then it is left as it is.
void keepUserChoices(const UserChoices& choices);

// The settings file.
QString userChoicesFile();

}  // namespace lumoset
