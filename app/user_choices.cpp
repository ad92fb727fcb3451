#include "app/user_choices.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>
#include <QStringTokenizer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "app/widgets/qt_text.h"

namespace lumoset {

namespace {

std::unique_ptr<QSettings> file() {
    return std::make_unique<QSettings>(QStringLiteral("lumoset"), QStringLiteral("lumoset"));
}

// Whether the settings file is one that can be read whole: none at all, or text in sections of
// "key=value" lines. QSettings alone can't tell: it reports a damaged file only to the first
// object that reads it in a process, and the next ones see what it made of it.
bool readableFile(const QString& name) {
    QFile file(name);
    if (!file.exists()) {
        return !QFileInfo(name).isSymLink();
    }
    if (!QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.contains('\0')) {
        return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        return false;
    }
    for (const QStringView line : QStringTokenizer(text, u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#')) {
            continue;
        }
        if (trimmed.startsWith(u'[') ? !trimmed.endsWith(u']') : !trimmed.contains(u'=')) {
            return false;
        }
    }
    return true;
}

// Set once the file's trouble has been told.
std::atomic<bool> told{false};

// A number from 0 to 100 kept as text, or `fallback`.
Text percentage(const QSettings& settings, const QString& key, const Text& fallback) {
    bool number = false;
    const int value = settings.value(key).toString().toInt(&number);
    return number && value >= 0 && value <= 100 ? std::to_string(value) : fallback;
}

UserChoices readChoices() {
    UserChoices choices = defaultChoices();
    const std::unique_ptr<QSettings> settings = file();
    if (!readableFile(settings->fileName()) || settings->status() != QSettings::NoError) {
        if (!told.exchange(true)) {
            std::fprintf(
                stderr,
                "lumoset: the settings file %s can't be read; the defaults are used and the "
                "file is left as it is\n",
                qUtf8Printable(settings->fileName()));
        }
        return choices;
    }
    if (const int voice = findVoice(settings->value("voice/name").toString().toStdString());
        voice >= 0) {
        choices.voice.voice = voice;
    }
    choices.voice.speed = percentage(*settings, "voice/speed", choices.voice.speed);
    choices.voice.pitch = percentage(*settings, "voice/pitch", choices.voice.pitch);
    choices.voice.volume = percentage(*settings, "voice/volume", choices.voice.volume);
    const std::string encoding = settings->value("voice/encoding").toString().toStdString();
    if (std::find(std::begin(textEncodings), std::end(textEncodings), encoding) !=
        std::end(textEncodings)) {
        choices.voice.encoding = encoding;
    }
    choices.dictationLanguage = settings->value("speech/language").toString().toStdString();
    choices.modelFolder = pathFromQString(settings->value("speech/modelFolder").toString());
    choices.onlineRecognition =
        settings->value("picture/engine").toString() == QLatin1String("online");
    for (auto& [action, key] : choices.shortcuts) {
        const QString kept = "shortcuts/" + QString::fromStdString(action);
        if (settings->contains(kept)) {
            key = settings->value(kept).toString();
        }
    }
    choices.keepInTray = settings->value("tray/keepRunning", false).toBool();
    return choices;
}

}  // namespace

UserChoices defaultChoices() {
    UserChoices choices;
    choices.shortcuts = {{"speak-selection", QStringLiteral("Ctrl+Alt+S")},
                         {"speak-clipboard", QString()},
                         {"translate-selection", QStringLiteral("Ctrl+Alt+E")},
                         {"read-screen", QStringLiteral("Ctrl+Alt+O")},
                         {"stop", QStringLiteral("Ctrl+Alt+X")}};
    return choices;
}

UserChoices userChoices() {
    return readChoices();
}

void keepUserChoices(const UserChoices& choices) {
    // What can't be read would be written over with the choices alone.
    if (!readableFile(userChoicesFile())) {
        return;
    }
    const std::unique_ptr<QSettings> settings = file();
    if (settings->status() != QSettings::NoError) {
        return;
    }
    settings->setValue(
        "voice/name",
        QString::fromUtf8(synthesisVoices[static_cast<std::size_t>(choices.voice.voice)].name));
    settings->setValue("voice/speed", QString::fromStdString(choices.voice.speed));
    settings->setValue("voice/pitch", QString::fromStdString(choices.voice.pitch));
    settings->setValue("voice/volume", QString::fromStdString(choices.voice.volume));
    settings->setValue("voice/encoding", QString::fromStdString(choices.voice.encoding));
    settings->setValue("speech/language", QString::fromStdString(choices.dictationLanguage));
    settings->setValue("speech/modelFolder", qStringFromPath(choices.modelFolder));
    settings->setValue("picture/engine", choices.onlineRecognition ? "online" : "local");
    for (const auto& [action, key] : choices.shortcuts) {
        settings->setValue("shortcuts/" + QString::fromStdString(action), key);
    }
    settings->setValue("tray/keepRunning", choices.keepInTray);
    settings->sync();
}

QString userChoicesFile() {
    return file()->fileName();
}

}  // namespace lumoset
