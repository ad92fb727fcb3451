#include "app/asr/model_folder.h"

#include "app/globals.h"
#include "app/user_choices.h"
#include "app/widgets/qt_text.h"
#include "asr/transcription.h"

namespace lumoset {

std::filesystem::path chosenModelFolder() {
    return userChoices().modelFolder;
}

void setChosenModelFolder(const std::filesystem::path& folder) {
    UserChoices choices = userChoices();
    choices.modelFolder = folder;
    keepUserChoices(choices);
}

QString missingModelMessage(const QString& caption, const char* languageName) {
    const std::filesystem::path folder =
        speechModelsFolder(programSettings().speech, chosenModelFolder());
    const QString language = QString::fromUtf8(languageName);
    const QString place =
        folder.empty() ? QStringLiteral(
                             "先用“模型文件夹…”选一个放模型的文件夹（或用环境变量 %1 指定），"
                             "再把模型放进它的子文件夹 %2/。")
                             .arg(QString::fromUtf8(speechModelsVariable), language)
                       : QStringLiteral("请把模型放进文件夹：\n%1\n")
                             .arg(qStringFromPath(folder / languageName) + u'/');
    return QStringLiteral(
               "没有“%1”的语音识别模型。\n\n%2\n"
               "这个文件夹里要有：\n"
               "  声学模型文件夹（含 mdef 文件的那个文件夹）\n"
               "  发音词典（*.dic 或 *.dict）\n"
               "  语言模型（*.lm.bin、*.lm 或 *.dmp）或 JSGF 语法（*.jsgf）\n\n"
               "放模型的文件夹可以用“模型文件夹…”选择；环境变量 %3 "
               "指定的文件夹优先。")
        .arg(caption, place, QString::fromUtf8(speechModelsVariable));
}

QString unusableModelMessage(const QString& caption, const QString& problem) {
    return QStringLiteral(
               "“%1”的语音识别模型不能用：\n\n%2\n\n"
               "请换一个完好的模型，或用“模型文件夹…”选另一个文件夹。")
        .arg(caption, problem);
}

}  // namespace lumoset
