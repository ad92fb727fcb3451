// The "模型…" dialog as a person uses it, from the speech-to-text and text-to-speech windows:
// a model downloaded with its progress showing, then heard with at once; a download cancelled
// leaving nothing; a model removed after the question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <cstdlib>
#include <optional>

#include "app/asr/recognition_job.h"
#include "app/asr/speech_recognition_window.h"
#include "app/globals.h"
#include "app/main_window.h"
#include "app/models/models_dialog.h"
#include "app/tts/speech_synthesis_window.h"
#include "platform/pump.h"
#include "platform/run_directory.h"
#include "tests/asr/mandarin.h"
#include "tests/asr/microphone.h"
#include "tests/fakes/http/tls_identity.h"
#include "tests/models/model_server.h"
#include "tests/support/program_settings.h"
#include "tests/support/test_support.h"
#include "tests/support/when_shown.h"

namespace lumoset::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ModelsDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        useMicrophone(silence(1));
        createGlobals();
    }
    static void TearDownTestSuite() { releaseGlobals(); }

    void SetUp() override {
        const char* runtime = std::getenv("LUMOSET_SPEECH_RUNTIME");
        if (neuralModels().empty() || runtime == nullptr ||
            !fs::exists(fs::path(runtime) / "libsherpa-onnx-c-api.so")) {
            GTEST_SKIP() << "the neural test models or the sherpa-onnx runtime are missing";
        }
        trusted.emplace(identity);
        setRunDirectory(run_.path());
        useSpeechModels(models_.path() / "models");
        QSettings(QStringLiteral("lumoset"), QStringLiteral("lumoset")).clear();

        std::vector<ArchiveEntry> entries = entriesOf(neuralModels() / "asr/zh_cn", "asr-test");
        entries.push_back({"asr-test/test_wavs/noise.bin", incompressible(3000000)});
        archive_ = makeArchive(entries);
        https.serve("/asr.tar.bz2", archive_);
        https.serve("/tone.tar.bz2",
                    makeArchive(entriesOf(neuralModels() / "tts/tts/tone", "tone")));
        std::string voiceFiles;
        for (const auto& entry : fs::directory_iterator(neuralModels() / "tts/tts/tone")) {
            voiceFiles += std::string(voiceFiles.empty() ? "" : ", ") + "\"" +
                          entry.path().filename().string() + "\"";
        }
        writeFile(run_.path() / "catalogue.json",
                  R"({"models": [
  {"id": "tone-voice", "kind": "voice", "url": ")" +
                      https.url("/tone.tar.bz2") + R"(", "files": [)" + voiceFiles +
                      R"(], "licence": "MIT", "title": {"zh": "测试发音人"}},
  {"id": "asr-test", "kind": "dictation", "languages": ["zh_cn", "en_us"],
   "url": ")" + https.url("/asr.tar.bz2") +
                      R"(", "size": )" + std::to_string(archive_.size()) +
                      R"(, "files": ["model.onnx", "tokens.txt"], "licence": "Apache-2.0",
   "title": {"zh": "测试识别模型", "en": "Test dictation"},
   "description": {"zh": "语音识别（测试）"}}
]})");
        changeProgramSettings(
            [&](Settings& settings) { settings.modelCatalogue = run_.path() / "catalogue.json"; });

        start_.emplace();
        start_->show();
        QTest::mouseClick(start_->按钮2, Qt::LeftButton);
        window_ = start_->findChild<SpeechRecognitionWindow*>();
        ASSERT_NE(window_, nullptr);
        window_->组合框1->setCurrentIndex(0);
    }
    void TearDown() override {
        if (start_) {
            start_->close();
        }
        trusted.reset();
    }

    // The row of `id` in the dialog's list (its name's tooltip holds the id).
    static int rowOf(ModelsDialog* dialog, const QString& id) {
        for (int row = 0; row < dialog->列表1->rowCount(); ++row) {
            if (dialog->列表1->item(row, 0)->toolTip() == id) {
                return row;
            }
        }
        return -1;
    }

    static QString stateOf(ModelsDialog* dialog, const QString& id) {
        const int row = rowOf(dialog, id);
        return row < 0 ? QString() : dialog->列表1->item(row, 5)->text();
    }

    // Opens the dialog from `button` and runs `use` on it, then closes it.
    void withDialog(QPushButton* button, const std::function<void(ModelsDialog*)>& use) {
        bool used = false;
        WhenShown<ModelsDialog> handler([&](ModelsDialog* dialog) {
            use(dialog);
            used = true;
            QTest::mouseClick(dialog->按钮_关闭, Qt::LeftButton);
        });
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(used);
    }

    fake::TlsIdentity identity;
    std::optional<fake::TrustedIdentity> trusted;
    ModelServer https{&identity};
    std::string archive_;
    TempDir run_;
    TempDir models_;
    std::optional<MainWindow> start_;
    SpeechRecognitionWindow* window_ = nullptr;
};

TEST_F(ModelsDialogTest, ADownloadedModelIsHeardWithAtOnce) {
    withDialog(window_->按钮_模型, [&](ModelsDialog* dialog) {
        // Dictation models come first here; each row says what it is.
        EXPECT_EQ(dialog->列表1->item(0, 0)->text(), QStringLiteral("测试识别模型"));
        EXPECT_EQ(dialog->列表1->item(0, 1)->text(), QStringLiteral("语音识别（测试）"));
        EXPECT_EQ(dialog->列表1->item(0, 2)->text(), QStringLiteral("普通话、English"));
        EXPECT_EQ(dialog->列表1->item(0, 3)->text(), megabytesText(archive_.size()));
        EXPECT_EQ(dialog->列表1->item(0, 4)->text(), QStringLiteral("Apache-2.0"));
        EXPECT_EQ(stateOf(dialog, QStringLiteral("asr-test")), QStringLiteral("未安装"));
        EXPECT_FALSE(dialog->按钮_删除->isEnabled());

        std::vector<int> values;
        QObject::connect(dialog->进度条1, &QProgressBar::valueChanged,
                         [&](int value) { values.push_back(value); });
        QStringList texts;
        QObject::connect(dialog->进度条1, &QProgressBar::valueChanged,
                         [&] { texts << dialog->标签_进度->text(); });
        dialog->列表1->selectRow(rowOf(dialog, QStringLiteral("asr-test")));
        QTest::mouseClick(dialog->按钮_下载, Qt::LeftButton);
        EXPECT_TRUE(dialog->按钮_取消->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }, 60s));
        EXPECT_EQ(stateOf(dialog, QStringLiteral("asr-test")), QStringLiteral("已安装"))
            << dialog->标签_进度->text().toStdString();
        EXPECT_EQ(dialog->标签_进度->text(), QStringLiteral("已安装：asr-test"));
        // The bar moved through values between empty and full, with bytes, speed and time left.
        EXPECT_TRUE(std::any_of(values.begin(), values.end(),
                                [](int value) { return value > 0 && value < 1000; }));
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& text) {
            return text.contains(QStringLiteral(" MB / ")) &&
                   text.contains(QStringLiteral("/秒")) && text.contains(QStringLiteral("剩余"));
        })) << texts.join(u'\n').toStdString();
        EXPECT_TRUE(dialog->按钮_删除->isEnabled());
        EXPECT_FALSE(dialog->按钮_下载->isEnabled());
        saveScreenshot(*dialog, "models_dialog_installed");
    });

    // The window hears with it at once and names it.
    useMicrophone(silence(0.5) + speakMandarin("今天天气很好") + silence(0.5));
    QTest::mousePress(window_->按钮1, Qt::LeftButton);
    waitPumping(2000);
    QTest::mouseRelease(window_->按钮1, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !recognitionJobBusy(); }, 60s));
    EXPECT_EQ(window_->编辑框1->toPlainText(), QStringLiteral("今天天气很好"));
    EXPECT_EQ(window_->标签_引擎->toolTip(),
              QStringLiteral("识别引擎：SenseVoice · ") +
                  QString::fromStdString((models_.path() / "models/zh_cn").string()));
    saveScreenshot(*window_, "speech_recognition_window_downloaded");
}

TEST_F(ModelsDialogTest, TheShippedCatalogueIsListedInTheUsersLanguage) {
    changeProgramSettings([](Settings& settings) {
        settings.modelCatalogue = fs::path(std::getenv("LUMOSET_SOURCE_DIR")) / "data/models.json";
    });
    withDialog(window_->按钮_模型, [&](ModelsDialog* dialog) {
        ASSERT_EQ(dialog->列表1->rowCount(), 6);
        EXPECT_EQ(dialog->列表1->item(0, 0)->text(),
                  QStringLiteral("SenseVoice（普通话、粤语、英语、日语、韩语）"));
        EXPECT_EQ(dialog->列表1->item(0, 2)->text(), QStringLiteral("普通话、English、粤语"));
        EXPECT_EQ(dialog->列表1->item(0, 3)->text(), QStringLiteral("163.0 MB"));
        EXPECT_EQ(dialog->列表1->item(5, 3)->text(), QStringLiteral("约 125.0 MB"));
        for (int row = 0; row < 6; ++row) {
            EXPECT_EQ(dialog->列表1->item(row, 5)->text(), QStringLiteral("未安装"));
        }
        saveScreenshot(*dialog, "models_dialog");
    });
}

TEST_F(ModelsDialogTest, CancellingADownloadLeavesNothing) {
    https.holdAfter = archive_.size() / 3;  // the server stalls a third of the way in
    withDialog(window_->按钮_模型, [&](ModelsDialog* dialog) {
        dialog->列表1->selectRow(rowOf(dialog, QStringLiteral("asr-test")));
        QTest::mouseClick(dialog->按钮_下载, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialog->进度条1->value() > 0; }, 30s));
        QTest::mouseClick(dialog->按钮_取消, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }, 30s));
        EXPECT_EQ(dialog->标签_进度->text(), QStringLiteral("未安装：已取消，没有留下任何文件。"));
        EXPECT_EQ(stateOf(dialog, QStringLiteral("asr-test")), QStringLiteral("未安装"));
        EXPECT_TRUE(dialog->按钮_下载->isEnabled());
    });
    EXPECT_EQ(snapshot(models_.path() / "models"), std::vector<std::string>{"(none)"});
}

TEST_F(ModelsDialogTest, TheVoiceSettingsOpenItVoicesFirstAndAModelIsRemovedAfterTheQuestion) {
    QTest::mouseClick(start_->按钮1, Qt::LeftButton);
    auto* speaking = start_->findChild<SpeechSynthesisWindow*>();
    ASSERT_NE(speaking, nullptr);
    withDialog(speaking->按钮_模型, [&](ModelsDialog* dialog) {
        EXPECT_EQ(dialog->列表1->item(0, 0)->text(), QStringLiteral("测试发音人"));
        EXPECT_EQ(dialog->列表1->item(0, 3)->text(), QStringLiteral("未知"));
        dialog->列表1->selectRow(0);
        QTest::mouseClick(dialog->按钮_下载, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }, 60s));
        ASSERT_EQ(stateOf(dialog, QStringLiteral("tone-voice")), QStringLiteral("已安装"))
            << dialog->标签_进度->text().toStdString();

        // "No" keeps it; "Yes" removes it.
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            QString asked;
            WhenShown<QMessageBox> reply([&](QMessageBox* box) {
                asked = box->text();
                box->button(answer)->click();
            });
            QTest::mouseClick(dialog->按钮_删除, Qt::LeftButton);
            EXPECT_EQ(asked, QStringLiteral("删除“测试发音人”？删除后需要重新下载才能使用。"));
        }
        EXPECT_EQ(stateOf(dialog, QStringLiteral("tone-voice")), QStringLiteral("未安装"));
        EXPECT_EQ(dialog->标签_进度->text(), QStringLiteral("已删除：测试发音人"));
    });
    EXPECT_EQ(snapshot(models_.path() / "models"), std::vector<std::string>{"tts -"});
}

}  // namespace
}  // namespace lumoset::test
