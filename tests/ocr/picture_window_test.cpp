// The picture window used the way a person uses it: choose, drop or open a picture, press
// "识别", read the lines or the message box.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "app/main_window.h"
#include "app/ocr/area_overlay.h"
#include "app/ocr/picture_window.h"
#include "app/startup.h"
#include "ocr/local_recognition_service.h"
#include "ocr/recognition_client.h"
#include "platform/private_folder.h"
#include "tests/fakes/http/raw_server.h"
#include "tests/fakes/recognition_service/fake_recognition_service.h"
#include "tests/ocr/pictures.h"
#include "tests/ocr/service_watch.h"
#include "tests/support/program_settings.h"
#include "tests/support/test_support.h"
#include "tests/support/when_shown.h"
#include "text/convert.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;
using test::WhenShown;

// Left half red, right half blue, so a picture that arrives can be told from another, with the
// lines the fake service reads out of it written across the middle.
QImage sample(QColor right = QColor(20, 20, 220)) {
    // Both halves run the full 160 rows and only rows 40 to 119 are painted over in white, so the
    // corner pixels keep their colour. Point (10, 10) stays red and point (230, 150) stays the
    // `right` colour, and showsPicture relies on those two points.
    QImage image(240, 160, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 120, 160, QColor(220, 20, 20));
    painter.fillRect(120, 0, 120, 160, right);
    // The white band gives the drawn text a plain background for the fake service's picture, while
    // leaving the coloured strips above and below it for telling pictures apart.
    painter.fillRect(0, 40, 240, 80, Qt::white);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 40, 240, 80), Qt::AlignCenter,
                     QStringLiteral("第一行\nsecond line\n3"));
    return image;
}

// Encodes `image` as a PNG file's bytes, which is the form written to disk, served over HTTP or
// put on the clipboard in these tests.
std::string pngBytes(const QImage& image) {
    return test::pictureFile(image, "PNG");
}

// Whether the JPEG the service received shows `expected`.
bool showsPicture(const std::string& jpeg, const QImage& expected) {
    // The service receives JPEG, so the bytes are decoded as JPEG and compared loosely. The size
    // must match exactly, for example 240×160 for sample(). The colours only need to be similar at
    // one point in each coloured corner, because JPEG is lossy.
    const QImage received = QImage::fromData(QByteArray::fromStdString(jpeg), "JPEG");
    return received.size() == expected.size() &&
           test::similarColor(received.pixelColor(10, 10), expected.pixelColor(10, 10)) &&
           test::similarColor(received.pixelColor(230, 150), expected.pixelColor(230, 150));
}

// Drags a local file over `target` and lets go; returns whether the drag was taken.
bool dropFile(QWidget* target, const QString& file) {
    // The mime data lives on the stack, which is enough here because sendEvent delivers each event
    // at once, before this function returns.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPoint point(5, 5);
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A widget that ignores the drag-enter event is not offered the drop, so the drop is sent only
    // after the enter event was accepted. Otherwise the test would pass drops the real drag path
    // never delivers.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Closes `window` the way its close box does and waits until it is gone.
void closeWindow(QWidget* window) {
    // The QPointer turns null once the widget is destroyed. A deletion posted by close() only
    // happens when deferred deletes are processed, so they are flushed right away instead of
    // waiting for an event loop to run.
    QPointer<QWidget> watched = window;
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

// Holds what recognise() read off a message box while the box was still open, since the box is
// gone once its OK is clicked. `buttons` counts the box's buttons.
struct SeenMessage {
    QString title;
    QString text;
    QWidget* owner = nullptr;
    int buttons = 0;
};

class PictureWindowTest : public ::testing::Test {
  protected:
    // lastScreenArea is reset because it outlives a single test, and CancellingTheAreaSelection…
    // checks that it stays null. The recognition endpoint points at this test's fake, and the
    // fake's default answer is the three lines that sample() draws.
    void SetUp() override {
        lastScreenArea = {};
        test::useRecognitionEndpoint(service.endpoint());
        picture = sample();
        pictureFile = dir.path() / "picture.png";
        test::writeFile(pictureFile, pngBytes(picture));
        service.answerWords({"第一行", "second line", "3"});
    }

    // Clears the endpoint so that later tests do not reach for this fixture's fake service after
    // it has been destroyed.
    void TearDown() override { test::useRecognitionEndpoint({}); }

    // The window is created on the heap as a child of `owner` and gets the shared `choice`. Tests
    // end with closeWindow(), which expects the window to delete itself.
    PictureTextWindow* openWindow() {
        auto* window = new PictureTextWindow(&owner, choice);
        window->show();
        return window;
    }

    // Chooses `file` in the open dialog by typing its name and pressing Enter.
    void chooseInDialog(PictureTextWindow* window, const QString& file) {
        // The file dialog is opened through 按钮1, the window's own open button, so the window's
        // handling of a chosen file runs as it does for a person.
        test::chooseInFileDialog(window->按钮1, file);
    }

    // Presses "识别"; returns the message box it ended in, if any, after pressing its OK.
    std::optional<SeenMessage> recognise(PictureTextWindow* window) {
        // The handler is installed before the click so it catches a box opened during the click.
        // When no message box opens, `seen` stays empty, so a nullopt result means recognition
        // ended without one. EXPECT_FALSE(recognise(...)) therefore reads as "it succeeded".
        std::optional<SeenMessage> seen;
        const WhenShown<QMessageBox> reader([&seen](QMessageBox* box) {
            seen = SeenMessage{box->windowTitle(), box->text(), box->parentWidget(),
                               static_cast<int>(box->buttons().size())};
            // Clicking OK closes the box, so the click on 按钮3 returns and the test goes on.
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(window->按钮3, Qt::LeftButton);
        return seen;
    }

    // Reads the message the status bar currently shows. The window reports its source, progress
    // and outcome there.
    static QString status(PictureTextWindow* window) { return window->状态条1->currentMessage(); }

    // Members are destroyed in reverse order, so `owner` goes before `choice` and `service`. Any
    // window still parented to it is deleted while the service and the choice still exist.
    test::TempDir dir;
    fake::FakeRecognitionService service;
    // What the windows chose, kept from one opening to the next as the program keeps its own.
    PictureChoice choice;
    QWidget owner;
    QImage picture;
    fs::path pictureFile;
};

// Checks each control's object name, place and caption against the layout the window is built
// from, along with its title, size and status bar.
TEST_F(PictureWindowTest, ControlsStandWhereTheFormPutsThem) {
    QPointer<PictureTextWindow> window = openWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("图片转文字"));
    EXPECT_EQ(window->size(), QSize(507, 315));
    const struct {
        QWidget* control;
        const char* name;
        QRect place;
        QString text;
    } controls[] = {
        {window->标签1, "标签1", {232, 8, 88, 32}, "本地图片地址："},
        {window->编辑框1, "编辑框1", {232, 40, 208, 32}, ""},
        {window->按钮1, "按钮1", {448, 40, 48, 32}, "打开"},
        {window->标签2, "标签2", {232, 72, 88, 32}, "网络图片地址："},
        {window->编辑框2, "编辑框2", {232, 104, 208, 32}, ""},
        {window->按钮2, "按钮2", {448, 104, 48, 32}, "打开"},
        {window->编辑框3, "编辑框3", {232, 144, 176, 120}, ""},
        {window->按钮3, "按钮3", {416, 169, 80, 72}, "识别"},
        {window->图片框1, "图片框1", {8, 8, 216, 256}, ""},
    };
    // SCOPED_TRACE names the failing control. findChild checks that the member really carries that
    // object name. A widget without a "text" property, such as the picture box, gives an invalid
    // QVariant whose string is empty, which is why "" is expected there.
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window->findChild<QWidget*>(QString::fromUtf8(c.name)), c.control);
        EXPECT_EQ(c.control->geometry(), c.place);
        EXPECT_EQ(c.control->property("text").toString(), c.text);
    }
    EXPECT_EQ(window->编辑框3->toPlainText(), "");
    EXPECT_EQ(window->编辑框3->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(window->编辑框3->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(window->图片框1->hasPicture());
    EXPECT_EQ(status(window), QStringLiteral("图片识别1.00"));
    EXPECT_EQ(window->状态条1->geometry(), QRect(0, 295, 507, 20));
    // The dialog and drop objects are not widgets, so they are looked up as QObject children.
    EXPECT_EQ(window->findChild<QObject*>(QStringLiteral("通用对话框1")), window->通用对话框1);
    EXPECT_EQ(window->findChild<QObject*>(QStringLiteral("拖放对象1")), window->拖放对象1);
    closeWindow(window);  // deleted on close
}

// Cancelling the dialog must change nothing; a chosen file must be shown, sent inline as JPEG and
// its lines put into 编辑框3 one per line.
TEST_F(PictureWindowTest, AFileChosenInTheDialogIsShownAndRecognised) {
    PictureTextWindow* window = openWindow();
    QStringList filters;
    {
        // The braces end this handler's life before chooseInDialog installs its own, so the two
        // dialog handlers never both run.
        const WhenShown<QFileDialog> cancel([&filters](QFileDialog* dialog) {
            filters = dialog->nameFilters();
            dialog->reject();
        });
        QTest::mouseClick(window->按钮1, Qt::LeftButton);
    }
    EXPECT_EQ(filters, QStringList{QStringLiteral("图片文件 (*)")});
    EXPECT_EQ(status(window), QStringLiteral("图片识别1.00"));  // cancelled: nothing changed

    const QString file = QString::fromStdString(pictureFile.string());
    chooseInDialog(window, file);
    EXPECT_EQ(window->编辑框1->text(), file);
    EXPECT_TRUE(window->图片框1->hasPicture());
    EXPECT_EQ(status(window), file);

    // No message box means success. The single request must carry the picture inline and be well
    // formed for the fake, which collects what it finds wrong in `problems`.
    EXPECT_FALSE(recognise(window));
    ASSERT_EQ(service.requests().size(), 1u);
    const fake::RecognitionRequest request = service.requests()[0];
    EXPECT_TRUE(request.problems.empty()) << ::testing::PrintToString(request.problems);
    EXPECT_TRUE(request.inlinePicture);
    EXPECT_TRUE(showsPicture(request.picture, picture));
    EXPECT_EQ(window->编辑框3->toPlainText(), QStringLiteral("第一行\nsecond line\n3"));
    // Three blocks show that the lines were joined with paragraph breaks, not placed on one line.
    EXPECT_EQ(window->编辑框3->document()->blockCount(), 3);
    EXPECT_EQ(status(window), QStringLiteral("识别图片完成！"));

    // The file is read again at each recognition; the new result replaces the old one.
    const QImage changed = sample(QColor(20, 200, 20));
    // The file on disk is rewritten with green on the right without choosing it again. The second
    // request showing green proves the window reads the file at each press.
    test::writeFile(pictureFile, pngBytes(changed));
    service.answerWords({"only line"});
    EXPECT_FALSE(recognise(window));
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_TRUE(showsPicture(service.requests()[1].picture, changed));
    // The second request must still carry a cookie, so whatever the first request produced does
    // not drop it.
    EXPECT_NE(service.requests()[1].cookie, "");
    EXPECT_EQ(window->编辑框3->toPlainText(), QStringLiteral("only line"));
    closeWindow(window);
}

// A dropped file becomes the source whether it lands on the window or on a child that handles
// drops itself. Dropping a file that is not a picture still replaces the source.
TEST_F(PictureWindowTest, AFileDroppedAnywhereIsTaken) {
    PictureTextWindow* window = openWindow();
    const fs::path second = dir.path() / "second.png";
    test::writeFile(second, pngBytes(sample(Qt::green)));
    // Onto the window itself, then onto a box that takes dropped text on its own.
    for (const fs::path& file : {pictureFile, second}) {
        const QString name = QString::fromStdString(file.string());
        // Drops on a text edit are delivered to its viewport, so the second file goes there. The
        // empty 编辑框3 afterwards shows the box did not insert the file's name as text.
        QWidget* target =
            file == pictureFile ? static_cast<QWidget*>(window) : window->编辑框3->viewport();
        ASSERT_TRUE(dropFile(target, name));
        EXPECT_EQ(window->编辑框1->text(), name);
        EXPECT_TRUE(window->图片框1->hasPicture());
        EXPECT_EQ(status(window), name);
        EXPECT_EQ(window->编辑框3->toPlainText(), "");
    }
    EXPECT_FALSE(recognise(window));
    // Only the last drop, the green picture, counts, so the request shows green.
    EXPECT_TRUE(showsPicture(service.requests().at(0).picture, sample(Qt::green)));

    // A file that is no picture still becomes the source, with an empty picture box.
    const fs::path notes = dir.path() / "notes.txt";
    test::writeFile(notes, "no picture here");
    // The picture box gets no picture from the text file, but the status bar still names it as the
    // source.
    ASSERT_TRUE(dropFile(window->图片框1, QString::fromStdString(notes.string())));
    EXPECT_FALSE(window->图片框1->hasPicture());
    EXPECT_EQ(status(window), QString::fromStdString(notes.string()));
    closeWindow(window);
}

// Names GBK can't hold (Hangul, "ö") stay the file system's own from the dialog or the drop to
// the reading of the file.
TEST_F(PictureWindowTest, AFileNamedInAnyScriptOpensThroughTheDialogAndADropAndIsRecognised) {
    // path.string() yields the file system's bytes, which QString::fromStdString reads as UTF-8.
    // The name typed in the dialog and the URL in the drop therefore both carry the Hangul and
    // "ö".
    PictureTextWindow* window = openWindow();
    const fs::path chosen = dir.path() / u8"사진 Größe.png";
    const fs::path dropped = dir.path() / u8"그림 ö.png";
    test::writeFile(chosen, pngBytes(picture));
    test::writeFile(dropped, pngBytes(sample(Qt::green)));
    const struct {
        const char* how;
        fs::path file;
        QImage shows;
    } cases[] = {{"dialog", chosen, picture}, {"drop", dropped, sample(Qt::green)}};
    // The same checks run for the dialog and for the drop; SCOPED_TRACE tells which one failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const QString name = QString::fromStdString(c.file.string());
        if (c.file == chosen) {
            chooseInDialog(window, name);
        } else {
            ASSERT_TRUE(dropFile(window, name));
        }
        EXPECT_EQ(window->编辑框1->text(), name);
        EXPECT_TRUE(window->图片框1->hasPicture());
        EXPECT_EQ(status(window), name);
        EXPECT_FALSE(recognise(window));
        // back() is the request made by this pass of the loop.
        const fake::RecognitionRequest request = service.requests().back();
        EXPECT_TRUE(request.problems.empty()) << ::testing::PrintToString(request.problems);
        EXPECT_TRUE(showsPicture(request.picture, c.shows));
        EXPECT_EQ(window->编辑框3->toPlainText(), QStringLiteral("第一行\nsecond line\n3"));
        EXPECT_EQ(status(window), QStringLiteral("识别图片完成！"));
    }
    closeWindow(window);
}

// The answer mixes Hangul, an emoji outside the Basic Multilingual Plane, and Latin and Chinese
// text. It must reach 编辑框3 unchanged, one line per word.
TEST_F(PictureWindowTest, RecognisedLinesInAnyScriptAreShownAsSent) {
    service.answerWords({"사진 속 글자", "웃는 얼굴 😀", "Größe ça, 中文"});
    PictureTextWindow* window = openWindow();
    chooseInDialog(window, QString::fromStdString(pictureFile.string()));
    EXPECT_FALSE(recognise(window));
    EXPECT_EQ(window->编辑框3->toPlainText(),
              QStringLiteral("사진 속 글자\n웃는 얼굴 😀\nGröße ça, 中文"));
    EXPECT_EQ(window->编辑框3->document()->blockCount(), 3);
    closeWindow(window);
}

TEST_F(PictureWindowTest, AWebPictureIsShownAndItsAddressSent) {
    // The fake web server answers every request with the PNG of `picture`, so the window can fetch
    // something to show.
    fake::RawServer web(
        fake::httpResponse(200, {{"Content-Type", "image/png"}}, pngBytes(picture)));
    PictureTextWindow* window = openWindow();
    // The query holds "&" and Chinese so that both encodings can be checked: the window's own GET
    // and the address passed to the service.
    const QString address = QString::fromStdString(web.url("/pic.png?a=1&b=中文"));
    test::typeText(window->编辑框2, address);
    EXPECT_EQ(window->编辑框2->text(), address);
    QTest::mouseClick(window->按钮2, Qt::LeftButton);
    EXPECT_TRUE(window->图片框1->hasPicture());
    EXPECT_EQ(status(window), address);
    ASSERT_EQ(web.requests().size(), 1u);
    const fake::ReceivedRequest get = web.requests()[0];
    EXPECT_EQ(get.method, "GET");
    // The window's GET encodes 中文 as the percent-escaped bytes of its UTF-8 form: E4 B8 AD E6 96
    // 87.
    EXPECT_EQ(get.target, "/pic.png?a=1&b=%E4%B8%AD%E6%96%87");
    EXPECT_EQ(get.headerNames(), std::vector<std::string>{"Host"});  // nothing of our own

    EXPECT_FALSE(recognise(window));
    ASSERT_EQ(service.requests().size(), 1u);
    const fake::RecognitionRequest request = service.requests()[0];
    EXPECT_TRUE(request.problems.empty()) << ::testing::PrintToString(request.problems);
    EXPECT_FALSE(request.inlinePicture);
    // For the service, the address travels unescaped as GBK bytes, with the "&" kept, rather than
    // as an inline picture.
    EXPECT_EQ(request.pictureUrl, toGbk(address.toStdString()));  // unencoded, "&" and all
    EXPECT_EQ(window->编辑框3->toPlainText(), QStringLiteral("第一行\nsecond line\n3"));
    // Still one GET, so the fake service did not fetch the address; only the window's fetch for
    // display reached the server.
    EXPECT_EQ(web.requests().size(), 1u);  // the service fetches the picture, not the window
    closeWindow(window);
}

TEST_F(PictureWindowTest, AnAddressThatCantBeFetchedStillBecomesTheSource) {
    PictureTextWindow* window = openWindow();
    // unusedPort() gives a port where nothing listens, so the window's fetch fails.
    const QString address = QStringLiteral("http://127.0.0.1:%1/gone.png").arg(fake::unusedPort());
    test::typeText(window->编辑框2, address);
    QTest::mouseClick(window->按钮2, Qt::LeftButton);
    EXPECT_FALSE(window->图片框1->hasPicture());
    EXPECT_EQ(status(window), address);
    EXPECT_FALSE(recognise(window));
    // This address is plain ASCII, so its GBK bytes equal its UTF-8 bytes from toStdString().
    EXPECT_EQ(service.requests().at(0).pictureUrl, address.toStdString());
    closeWindow(window);
}

// Four causes must end alike: a refusal, an empty body, no reply and no source at all. Each gives
// one box titled 提示 that owns the window, has one button, leaves the progress message and has
// cleared the old result.
TEST_F(PictureWindowTest, EveryFailureEndsInTheSameMessageBox) {
    const struct {
        const char* what;
        std::function<void(fake::FakeRecognitionService&)> serviceSays;
        bool chooseFile;
    } cases[] = {
        {"refusal", [](auto& s) { s.answerStatus("image size error"); }, true},
        {"empty answer", [](auto& s) { s.answer(fake::FakeRecognitionService::Answer::emptyBody); },
         true},
        {"no answer", [](auto& s) { s.answer(fake::FakeRecognitionService::Answer::nothing); },
         true},
        {"no picture chosen", [](auto&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing `choice` keeps an earlier case's file from being the source in the case that
        // chooses nothing.
        choice = {};
        // A normal answer is set first, then each case applies its own failure. The no-picture
        // case runs against a service willing to answer words.
        service.answerWords({"left from before"});
        c.serviceSays(service);
        PictureTextWindow* window = openWindow();
        if (c.chooseFile) {
            chooseInDialog(window, QString::fromStdString(pictureFile.string()));
        }
        // This earlier text must be gone after the failure, which shows the result box is emptied
        // before the request is made.
        window->编辑框3->setPlainText(QStringLiteral("earlier result"));
        const std::optional<SeenMessage> seen = recognise(window);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->title, QStringLiteral("提示"));
        EXPECT_EQ(seen->text, QStringLiteral("信息错误！"));
        EXPECT_EQ(seen->owner, window);
        EXPECT_EQ(seen->buttons, 1);
        // On failure the status keeps the message set when recognition started; it is not
        // replaced.
        EXPECT_EQ(status(window), QStringLiteral("正在识别图片......"));
        EXPECT_EQ(window->编辑框3->toPlainText(), "");
        closeWindow(window);
    }
    // The missing picture went out as an empty image field, which the service refused.
    const auto requests = service.requests();
    // Every case, including the one without a picture, reached the service once, so there are four
    // requests.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(requests[3].inlinePicture);
    EXPECT_FALSE(requests[3].problems.empty());
}

TEST_F(PictureWindowTest, AnHttpsServiceIsUsedOnlyWhenItsCertificateIsTrusted) {
    // A fake service behind TLS with its own identity. Until the identity is trusted, the
    // connection fails before any request is recorded.
    fake::TlsIdentity identity;
    fake::FakeRecognitionService secure(&identity);
    secure.answerWords({"第一行"});
    test::useRecognitionEndpoint(secure.endpoint());
    PictureTextWindow* window = openWindow();
    chooseInDialog(window, QString::fromStdString(pictureFile.string()));

    // Refused as an unreachable service is: the same box, and nothing sent.
    const std::optional<SeenMessage> seen = recognise(window);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, QStringLiteral("信息错误！"));
    EXPECT_EQ(window->编辑框3->toPlainText(), "");
    EXPECT_TRUE(secure.requests().empty());

    // The trust lasts for the life of `trust`, so only the second press can reach the service.
    const fake::TrustedIdentity trust(identity);
    EXPECT_FALSE(recognise(window));
    EXPECT_EQ(window->编辑框3->toPlainText(), QStringLiteral("第一行"));
    ASSERT_EQ(secure.requests().size(), 1u);
    EXPECT_TRUE(showsPicture(secure.requests()[0].picture, picture));
    closeWindow(window);
}

TEST_F(PictureWindowTest, APictureDeclaringBillionsOfPixelsEndsAsAnyUnreadablePicture) {
    // Each file only declares 60000×60000, which is 3.6 billion pixels. It must neither show in
    // the picture box nor be sent; both formats must end in the same message box as any unreadable
    // file.
    for (const char* format : {"PNG", "TIFF"}) {
        SCOPED_TRACE(format);
        const fs::path huge = dir.path() / (std::string("huge.") + format);
        test::writeFile(huge, test::pictureDeclaring(format, 60000, 60000));
        PictureTextWindow* window = openWindow();
        chooseInDialog(window, QString::fromStdString(huge.string()));
        EXPECT_FALSE(window->图片框1->hasPicture());
        const std::optional<SeenMessage> seen = recognise(window);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->text, QStringLiteral("信息错误！"));
        closeWindow(window);
    }
}

// An answer with no words is still a success: the status reports completion and the box stays
// empty.
TEST_F(PictureWindowTest, ASuccessWithoutWordsLeavesTheBoxEmpty) {
    service.answerWords({});
    PictureTextWindow* window = openWindow();
    chooseInDialog(window, QString::fromStdString(pictureFile.string()));
    EXPECT_FALSE(recognise(window));
    EXPECT_EQ(window->编辑框3->toPlainText(), "");
    EXPECT_EQ(status(window), QStringLiteral("识别图片完成！"));
    closeWindow(window);
}

// After a web picture, pressing the file button and cancelling keeps the address as the source
// but marks it as a file, so it is read as a path and the recognition fails.
TEST_F(PictureWindowTest, CancellingTheDialogAfterAWebPictureMakesTheAddressAPath) {
    PictureTextWindow* window = openWindow();
    // Port 1 is an address the window's fetch cannot load from.
    test::typeText(window->编辑框2, QStringLiteral("http://127.0.0.1:1/x.png"));
    QTest::mouseClick(window->按钮2, Qt::LeftButton);
    {
        const WhenShown<QFileDialog> cancel([](QFileDialog* dialog) { dialog->reject(); });
        QTest::mouseClick(window->按钮1, Qt::LeftButton);
    }
    EXPECT_EQ(status(window), QStringLiteral("http://127.0.0.1:1/x.png"));
    // true means a message box appeared. The request carried an inline picture, meaning the
    // address was read as a file path.
    EXPECT_TRUE(recognise(window));
    EXPECT_TRUE(service.requests().at(0).inlinePicture);
    closeWindow(window);
}

// The main window's 按钮3 hides it and opens a picture window. Closing that window brings the main
// window back.
TEST_F(PictureWindowTest, AWindowOpenedAgainRecognisesTheEarlierPicture) {
    MainWindow start;
    start.show();
    QTest::mouseClick(start.按钮3, Qt::LeftButton);
    EXPECT_FALSE(start.isVisible());
    QPointer<PictureTextWindow> first = start.findChild<PictureTextWindow*>();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    chooseInDialog(first, QString::fromStdString(pictureFile.string()));
    closeWindow(first);
    EXPECT_TRUE(start.isVisible());

    QTest::mouseClick(start.按钮3, Qt::LeftButton);
    // The second window's controls start empty, but its recognition sends the picture chosen in
    // the first one. The choice therefore outlives the window that made it.
    PictureTextWindow* second = start.findChild<PictureTextWindow*>();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->编辑框1->text(), "");
    EXPECT_FALSE(second->图片框1->hasPicture());
    EXPECT_FALSE(recognise(second));
    EXPECT_TRUE(showsPicture(service.requests().at(0).picture, picture));
    EXPECT_EQ(second->编辑框3->toPlainText(), QStringLiteral("第一行\nsecond line\n3"));
    closeWindow(second);
}

// What a program puts on the clipboard when a picture is copied, in each form the window takes.
TEST_F(PictureWindowTest, APastedPictureIsShownAndSentAsAnOpenedFileIs) {
    // The pasted picture is green on the right, while the chosen file is blue, so a request
    // showing green proves the paste replaced the file.
    const QImage copied = sample(Qt::green);
    const fs::path copiedFile = dir.path() / "copied.png";
    test::writeFile(copiedFile, pngBytes(copied));
    const struct {
        const char* name;
        std::function<void(QMimeData&)> fill;
        QString status;
    } cases[] = {
        {"image/png",
         [&](QMimeData& d) { d.setData("image/png", QByteArray::fromStdString(pngBytes(copied))); },
         QStringLiteral("剪贴板中的图片")},
        {"image/jpeg",
         [&](QMimeData& d) {
             // Encoded lossily, which is still close enough at the two points showsPicture checks.
             d.setData("image/jpeg", QByteArray::fromStdString(test::pictureFile(copied, "JPEG")));
         },
         QStringLiteral("剪贴板中的图片")},
        {"image/bmp",
         [&](QMimeData& d) {
             d.setData("image/bmp", QByteArray::fromStdString(test::pictureFile(copied, "BMP")));
         },
         QStringLiteral("剪贴板中的图片")},
        {"decoded picture", [&](QMimeData& d) { d.setImageData(copied); },
         QStringLiteral("剪贴板中的图片")},
        {"copied file",
         [&](QMimeData& d) {
             // A copied file comes as a URL plus its path as text. The status then names the file,
             // where the other forms give the fixed clipboard message.
             d.setUrls({QUrl::fromLocalFile(QString::fromStdString(copiedFile.string()))});
             d.setText(QString::fromStdString(copiedFile.string()));
         },
         QString::fromStdString(copiedFile.string())},
    };
    PictureTextWindow* window = openWindow();
    // Counts the requests expected so far; each case must add exactly one.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first makes the file the source again, so the paste has something to replace.
        chooseInDialog(window, QString::fromStdString(pictureFile.string()));
        auto* data = new QMimeData;
        c.fill(*data);
        // QClipboard takes ownership of the mime data passed to setMimeData, so the object
        // allocated with new is not deleted here.
        QApplication::clipboard()->setMimeData(data);
        window->编辑框1->setFocus();  // a text box with the focus still takes the picture
        // Ctrl+V goes to the focused line edit, which would paste text on its own. The picture
        // still arriving shows the window takes image content first.
        QTest::keyClick(window->编辑框1, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(status(window), c.status);
        EXPECT_TRUE(window->图片框1->hasPicture());
        EXPECT_FALSE(recognise(window));
        ASSERT_EQ(service.requests().size(), ++sent);
        const fake::RecognitionRequest request = service.requests().back();
        EXPECT_TRUE(request.problems.empty()) << ::testing::PrintToString(request.problems);
        EXPECT_TRUE(request.inlinePicture);
        EXPECT_TRUE(showsPicture(request.picture, copied));
        EXPECT_EQ(window->编辑框3->toPlainText(), QStringLiteral("第一行\nsecond line\n3"));
    }
    // The menu item of the picture box does what Ctrl+V does.
    const QList<QAction*> items = window->图片框1->actions();
    // The picture box carries exactly one action. Only its start is checked, since the rest of the
    // text may include more, such as a shortcut.
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items[0]->text().startsWith(QStringLiteral("粘贴")));
    chooseInDialog(window, QString::fromStdString(pictureFile.string()));
    QApplication::clipboard()->setImage(copied);
    // The action is triggered directly; the picture put on the clipboard with setImage must then
    // be what is sent.
    items[0]->trigger();
    EXPECT_FALSE(recognise(window));
    EXPECT_TRUE(showsPicture(service.requests().back().picture, copied));
    closeWindow(window);
}

TEST_F(PictureWindowTest, PastingTextLeavesThePictureAsItWas) {
    PictureTextWindow* window = openWindow();
    const QString file = QString::fromStdString(pictureFile.string());
    chooseInDialog(window, file);
    QApplication::clipboard()->setText(QStringLiteral("只是文字"));
    // Ctrl+V is tried on the window and on a button. The status is cleared before each try so the
    // second check cannot pass on the first try's message.
    for (QWidget* target : {static_cast<QWidget*>(window), static_cast<QWidget*>(window->按钮3)}) {
        window->状态条1->clearMessage();
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(status(window), QStringLiteral("剪贴板里没有图片"));
    }
    // 按钮4 gives the same message for a clipboard holding only text.
    QTest::mouseClick(window->按钮4, Qt::LeftButton);
    EXPECT_EQ(status(window), QStringLiteral("剪贴板里没有图片"));
    EXPECT_EQ(window->编辑框1->text(), file);
    EXPECT_TRUE(window->图片框1->hasPicture());
    // In a text box the text is pasted as text.
    window->编辑框2->setFocus();
    QTest::keyClick(window->编辑框2, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(window->编辑框2->text(), QStringLiteral("只是文字"));
    EXPECT_FALSE(recognise(window));
    EXPECT_TRUE(showsPicture(service.requests().at(0).picture, picture));
    closeWindow(window);
}

// The overlays shown by "截图识别", once they are up.
QList<AreaOverlay*> overlaysShown() {
    // Polls the top-level widgets until at least one visible AreaOverlay exists, refilling the
    // list on each try. The caller then gets every overlay visible at that moment.
    QList<AreaOverlay*> shown;
    test::waitUntil([&shown] {
        shown.clear();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* overlay = qobject_cast<AreaOverlay*>(widget);
                overlay && overlay->isVisible()) {
                shown.append(overlay);
            }
        }
        return !shown.isEmpty();
    });
    return shown;
}

TEST_F(PictureWindowTest, CancellingTheAreaSelectionBringsTheWindowBackUnchanged) {
    PictureTextWindow* window = openWindow();
    const QString file = QString::fromStdString(pictureFile.string());
    chooseInDialog(window, file);
    // The two ways to cancel in the middle of a drag: Escape, and a right click.
    const std::function<void(AreaOverlay*)> cancels[] = {
        [](AreaOverlay* o) { QTest::keyClick(o, Qt::Key_Escape); },
        [](AreaOverlay* o) { QTest::mouseClick(o, Qt::RightButton, {}, QPoint(30, 30)); },
    };
    for (const auto& cancel : cancels) {
        QTest::mouseClick(window->按钮5, Qt::LeftButton);
        EXPECT_FALSE(window->isVisible());
        const QList<AreaOverlay*> overlays = overlaysShown();
        // One overlay per screen is expected while selecting, and the window is hidden meanwhile.
        ASSERT_EQ(overlays.size(), QGuiApplication::screens().size());
        QTest::mousePress(overlays[0], Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(overlays[0], QPoint(60, 40));
        cancel(overlays[0]);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->编辑框1->text(), file);
        EXPECT_EQ(status(window), file);
        EXPECT_TRUE(window->图片框1->hasPicture());
        // Deferred deletes are flushed so that a leftover AreaSelection child would still show up
        // in the check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window->findChildren<AreaSelection*>().isEmpty());
    }
    // Neither cancel produced a request or remembered an area.
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(lastScreenArea.isNull());
    closeWindow(window);
}

// The offscreen screen shows the windows painted on it: a red window at the top left is read back.
TEST_F(PictureWindowTest, ADraggedAreaIsRecognisedAtOnceAndCanBeReadAgain) {
    // A frameless red window at the top left fills the area to be selected, so the captured pixels
    // should be red.
    QWidget red;
    red.setWindowFlags(Qt::FramelessWindowHint);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(220, 20, 20));
    red.setPalette(palette);
    red.setAutoFillBackground(true);
    red.setGeometry(0, 0, 200, 150);
    red.show();
    PictureTextWindow* window = openWindow();
    // Moved away from the top left; the window is also hidden while the area is being selected.
    window->move(300, 200);
    QTest::mouseClick(window->按钮5, Qt::LeftButton);
    QList<AreaOverlay*> overlays = overlaysShown();
    ASSERT_FALSE(overlays.isEmpty());
    QTest::mousePress(overlays[0], Qt::LeftButton, {}, QPoint(20, 30));
    QTest::mouseMove(overlays[0], QPoint(100, 60));
    // While the button is still held, the selection runs from the press point to the current
    // point.
    EXPECT_EQ(overlays[0]->selection(), QRect(QPoint(20, 30), QPoint(100, 60)).normalized());
    // The release at (119, 79) with the press at (20, 30) gives QRect(20, 30, 100, 50), whose
    // bottom-right pixel is (119, 79). So the capture is 100×50, as checked below.
    QTest::mouseRelease(overlays[0], Qt::LeftButton, {}, QPoint(119, 79));
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(service.requests().size(), 1u);  // recognised without pressing "识别"
    const QImage received =
        QImage::fromData(QByteArray::fromStdString(service.requests()[0].picture), "JPEG");
    EXPECT_EQ(received.size(), QSize(100, 50));
    // The middle pixel of the capture, (50, 25), lies at screen point (70, 55), inside the red
    // window.
    EXPECT_TRUE(test::similarColor(received.pixelColor(50, 25), QColor(220, 20, 20)));
    EXPECT_EQ(window->编辑框3->toPlainText(), QStringLiteral("第一行\nsecond line\n3"));
    EXPECT_EQ(lastScreenArea.area, QRect(20, 30, 100, 50));

    // The same area again, looked at first: no recognition until "识别".
    window->复选框1->setChecked(false);
    QTest::mouseClick(window->按钮6, Qt::LeftButton);
    // The re-read comes back asynchronously, so the test waits for the window to reappear.
    ASSERT_TRUE(test::waitUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(status(window), QStringLiteral("屏幕区域 100×50（同一区域）"));
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_FALSE(recognise(window));
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(
        QImage::fromData(QByteArray::fromStdString(service.requests()[1].picture), "JPEG").size(),
        QSize(100, 50));
    window->复选框1->setChecked(true);
    closeWindow(window);
}

TEST_F(PictureWindowTest, WithoutAScreenPortalTheStatusBarSaysSo) {
    // screenIsReadable is replaced so that screen capture looks unavailable. The saved function is
    // put back before closing the window.
    const std::function<bool()> readable = screenIsReadable;
    screenIsReadable = [] { return false; };
    PictureTextWindow* window = openWindow();
    QTest::mouseClick(window->按钮6, Qt::LeftButton);
    EXPECT_TRUE(status(window).contains(QStringLiteral("门户")));
    QTest::mouseClick(window->按钮5, Qt::LeftButton);
    // The capture attempt reports its failure later, so the status is polled; on timeout the
    // current text is printed.
    EXPECT_TRUE(test::waitUntil([&] {
        return status(window).startsWith(QStringLiteral("无法截图"));
    })) << status(window).toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->图片框1->hasPicture());
    screenIsReadable = readable;
    closeWindow(window);
}

// Logical areas are scaled by the ratio and widened to cover any partly covered device pixel. At
// 1.5, {1,1,3,3} spans 1.5 to 6.0, giving x 1 to 6, width 5. An area reaching x 900 and y 700 on
// an 800×600 screen is cut to 100×100.
TEST(ScreenAreaPixels, AreaOfLogicalPixelsCoversItsDevicePixels) {
    const struct {
        QRect area;
        qreal ratio;
        QRect pixels;
    } cases[] = {
        {{20, 30, 100, 50}, 1.0, {20, 30, 100, 50}},
        {{20, 30, 100, 50}, 2.0, {40, 60, 200, 100}},
        {{1, 1, 3, 3}, 1.5, {1, 1, 5, 5}},  // partly covered pixels belong to the area
        {{700, 500, 200, 200}, 1.0, {700, 500, 100, 100}},  // cut at the screen's edge
    };
    for (const auto& c : cases) {
        EXPECT_EQ(devicePixelsOf(c.area, c.ratio, QSize(800, 600)), c.pixels)
            << c.area.x() << "," << c.area.y() << " at " << c.ratio;
    }
}

// Before any area has been selected, 按钮6 leaves the window up, and the status mentions 截图识别.
TEST_F(PictureWindowTest, AnAreaNotYetSelectedCantBeReadAgain) {
    PictureTextWindow* window = openWindow();
    QTest::mouseClick(window->按钮6, Qt::LeftButton);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(status(window).contains(QStringLiteral("截图识别")));
    closeWindow(window);
}

// The same window against the recognition service the program starts itself, reading real
// pictures with Tesseract.
class LocalServiceWindowTest : public PictureWindowTest {
  protected:
    // The base SetUp still writes the picture and sets up the fake, which serves as the service
    // that must stay unused. The endpoint is then switched to "local".
    void SetUp() override {
        PictureWindowTest::SetUp();
        test::useRecognitionEndpoint("local");
    }

    // Declared before linesPicture, which is built from it in its initializer, so this order must
    // stay.
    const QStringList lines = {QStringLiteral("本店营业时间调整通知"),
                               QStringLiteral("Opening hours 9:00 to 21:00"),
                               QStringLiteral("周一至周日照常营业")};
    const std::string linesPicture = test::pictureFile(test::textPicture(lines), "PNG");
};

// With nothing set, pictures are read on this machine: the online service hears of none until the
// person picks it.
TEST_F(LocalServiceWindowTest, PicturesStayOnThisMachineUnlessTheOnlineServiceIsPicked) {
    // With no endpoint and settings rebuilt from the environment and defaults, the engine button
    // shows 本机.
    test::useRecognitionEndpoint({});
    changeProgramSettings(
        [](Settings& settings) { settings = settingsFromEnvironment(programDefaults()); });
    PictureTextWindow* window = openWindow();
    EXPECT_EQ(window->按钮_引擎->text(), QStringLiteral("本机"));
    const fs::path file = dir.path() / "notice.png";
    test::writeFile(file, linesPicture);
    chooseInDialog(window, QString::fromStdString(file.string()));
    EXPECT_FALSE(recognise(window));
    EXPECT_EQ(window->编辑框3->toPlainText(), lines.join(QStringLiteral("\n")));
    // A positive process id shows that a local service is running, while the fake heard nothing.
    EXPECT_GT(localRecognitionProcess(), 0);
    EXPECT_TRUE(service.requests().empty());

    // The online service is the one the environment names: here the fake.
    ::setenv(recognitionEndpointVariable, service.endpoint().c_str(), 1);
    // The second menu action switches to online. The endpoint variable set just before decides
    // which service that is.
    window->按钮_引擎->menu()->actions().at(1)->trigger();
    EXPECT_EQ(window->按钮_引擎->text(), QStringLiteral("在线"));
    EXPECT_FALSE(recognise(window));
    EXPECT_EQ(service.requests().size(), 1u);
    closeWindow(window);
}

// On this machine either engine reads the picture; the choice is there only while this machine
// reads.
TEST_F(LocalServiceWindowTest, TheEngineOnThisMachineIsPPOcrOrTesseract) {
    test::useRecognitionEndpoint({});
    changeProgramSettings(
        [](Settings& settings) { settings = settingsFromEnvironment(programDefaults()); });
    PictureTextWindow* window = openWindow();
    QAction* ppocr = nullptr;
    QAction* tesseract = nullptr;
    // The engine actions are found by their text, not by their position in the menu.
    for (QAction* action : window->按钮_引擎->menu()->actions()) {
        if (action->text() == QStringLiteral("PP-OCR")) {
            ppocr = action;
        } else if (action->text() == QStringLiteral("Tesseract")) {
            tesseract = action;
        }
    }
    ASSERT_NE(ppocr, nullptr);
    ASSERT_NE(tesseract, nullptr);
    EXPECT_TRUE(ppocr->isChecked());
    EXPECT_TRUE(tesseract->isEnabled());
    const fs::path file = dir.path() / "notice.png";
    test::writeFile(file, linesPicture);
    chooseInDialog(window, QString::fromStdString(file.string()));
    tesseract->trigger();
    EXPECT_TRUE(tesseract->isChecked());
    // Triggering the action is stored in the program settings, and the engine button still shows
    // 本机.
    EXPECT_EQ(programSettings().recognitionEngine, tesseractEngine);
    EXPECT_EQ(window->按钮_引擎->text(), QStringLiteral("本机"));
    EXPECT_FALSE(recognise(window));
    EXPECT_EQ(window->编辑框3->toPlainText(), lines.join(QStringLiteral("\n")));
    EXPECT_TRUE(service.requests().empty());

    ::setenv(recognitionEndpointVariable, service.endpoint().c_str(), 1);
    window->按钮_引擎->menu()->actions().at(1)->trigger();
    // Once online is picked, the local engine choice is disabled.
    EXPECT_FALSE(tesseract->isEnabled());
    closeWindow(window);
}

// The service starts when the window opens, so it has loaded its engine by the first "识别"; that
// one is answered by the same service.
TEST_F(LocalServiceWindowTest, OpeningTheWindowStartsTheServiceAhead) {
    // Any running service is killed and reaped so that a fresh one can be told apart by its
    // process id.
    if (const pid_t running = localRecognitionProcess(); running > 0) {
        ::kill(running, SIGKILL);
        ::waitpid(running, nullptr, 0);
    }
    const pid_t before = localRecognitionProcess();
    PictureTextWindow* window = openWindow();
    // Started once the window is up, without a request.
    for (int i = 0;
         i < 100 && (localRecognitionProcess() == 0 || localRecognitionProcess() == before); ++i) {
        QTest::qWait(10);
    }
    const pid_t started = localRecognitionProcess();
    ASSERT_GT(started, 0);
    // waitpid with WNOHANG returns 0 while the child is still running.
    EXPECT_EQ(::waitpid(started, nullptr, WNOHANG), 0) << "it runs";
    const fs::path file = dir.path() / "notice.png";
    test::writeFile(file, linesPicture);
    chooseInDialog(window, QString::fromStdString(file.string()));
    EXPECT_FALSE(recognise(window));
    EXPECT_EQ(window->编辑框3->toPlainText(), lines.join(QStringLiteral("\n")));
    // The same process answered, so opening the window started the service that served the
    // request.
    EXPECT_EQ(localRecognitionProcess(), started);
    closeWindow(window);
}

TEST_F(LocalServiceWindowTest, PicturesFromTheDialogAndTheWebAreReadByTheLocalService) {
    // The directories and the file name are Chinese, so the local service must find the file by
    // its UTF-8 path.
    const fs::path file = dir.path() / u8"我的文档" / u8"扫描件" / u8"营业时间通知.png";
    fs::create_directories(file.parent_path());
    test::writeFile(file, linesPicture);
    PictureTextWindow* window = openWindow();
    chooseInDialog(window, QString::fromStdString(file.string()));
    EXPECT_FALSE(recognise(window));
    EXPECT_EQ(window->编辑框3->toPlainText(), lines.join(QStringLiteral("\n")));
    EXPECT_EQ(window->编辑框3->document()->blockCount(), 3);
    EXPECT_EQ(status(window), QStringLiteral("识别图片完成！"));
    test::saveScreenshot(*window, "picture_window");

    fake::RawServer web(fake::httpResponse(200, {{"Content-Type", "image/png"}}, linesPicture));
    const QString address = QString::fromStdString(web.url("/图片.png?a=1&b=2"));
    test::typeText(window->编辑框2, address);
    QTest::mouseClick(window->按钮2, Qt::LeftButton);
    EXPECT_TRUE(window->图片框1->hasPicture());
    EXPECT_FALSE(recognise(window));
    EXPECT_EQ(window->编辑框3->toPlainText(), lines.join(QStringLiteral("\n")));
    // Once for the picture box, once by the service, both as UTF-8.
    ASSERT_EQ(web.requests().size(), 2u);
    for (const fake::ReceivedRequest& request : web.requests()) {
        EXPECT_EQ(request.target, "/%E5%9B%BE%E7%89%87.png?a=1&b=2");
    }
    EXPECT_TRUE(service.requests().empty());  // the fake endpoint is out of the picture
    closeWindow(window);
}

TEST_F(LocalServiceWindowTest, DamagedPicturesLeaveNoDecoderWarningOnStandardError) {
    // Called first because the program calls it at start.
    dropHeadlessNotices();  // as the program does at start
    std::string jpeg = test::pictureFile(test::textPicture(lines), "JPEG");
    // Cutting the JPEG in half leaves a truncated file that a decoder can still partly read.
    jpeg.resize(jpeg.size() / 2);
    const fs::path cut = dir.path() / "cut.jpg";
    test::writeFile(cut, jpeg);
    const fs::path broken = dir.path() / "broken.png";
    // The real PNG signature followed by junk, so the file passes as PNG by its first bytes but
    // cannot be decoded.
    test::writeFile(broken, "\x89PNG\r\n\x1a\n not really a picture");
    fake::RawServer web(fake::httpResponse(200, {{"Content-Type", "image/jpeg"}}, jpeg));
    PictureTextWindow* window = openWindow();
    {
        // Standard error is captured only within these braces, and it must stay empty for the
        // file, the broken file and the web picture alike.
        const test::CapturedStandardError captured;
        for (const fs::path& file : {cut, broken}) {
            chooseInDialog(window, QString::fromStdString(file.string()));
            // Results are ignored here; what counts is what reaches standard error.
            recognise(window);
        }
        test::typeText(window->编辑框2, QString::fromStdString(web.url("/cut.jpg")));
        QTest::mouseClick(window->按钮2, Qt::LeftButton);
        EXPECT_TRUE(window->图片框1->hasPicture());  // shown as far as it decodes
        recognise(window);
        EXPECT_EQ(captured.text(), "");
    }
    // The service read the cut picture itself and said so in its log.
    const std::string log = test::readFile(privateTemporaryFolder() / "recognition.log");
    // The decoder's warning ends up in the service's own log file instead.
    EXPECT_NE(log.find("Premature end of JPEG file"), std::string::npos) << log;
    closeWindow(window);
}

// A service started without the PP-OCRv4 models reads with Tesseract, and the status bar says
// so after the first picture it reads, not after every one.
TEST_F(LocalServiceWindowTest, WithoutThePpocrModelsTesseractReadsAndTheStatusBarSaysSoOnce) {
    const QStringList page = {QStringLiteral("离线识别不需要网络连接，速度也很快。"),
                              QStringLiteral("请在设置中选择默认的语言和字体大小")};
    const fs::path file = dir.path() / "page.png";
    test::writeFile(file, test::pictureFile(test::textPicture(page), "PNG"));
    const fs::path empty = dir.path() / "no models";
    fs::create_directory(empty);
    // The running service, if any, makes way for one started without the models.
    const auto restartService = [] {
        if (const pid_t running = localRecognitionProcess(); running > 0) {
            ::kill(running, SIGKILL);
            EXPECT_TRUE(test::waitUntil([&] { return test::hasEnded(running); }));
        }
    };
    changeProgramSettings([](Settings& settings) { settings.recognitionEngine = ppocrEngine; });
    ::setenv("LUMOSET_OCR_MODELS", empty.c_str(), 1);
    restartService();
    PictureTextWindow* window = openWindow();
    chooseInDialog(window, QString::fromStdString(file.string()));
    // The first read reports the switch to Tesseract; the second reports plain completion, so the
    // notice is given only once.
    for (const QString& said :
         {QStringLiteral("识别完成，已改用 Tesseract"), QStringLiteral("识别图片完成！")}) {
        EXPECT_FALSE(recognise(window));
        EXPECT_EQ(window->编辑框3->toPlainText(), page.join(QStringLiteral("\n")));
        EXPECT_EQ(status(window), said);
    }
    // Why, the status bar's tooltip tells.
    EXPECT_TRUE(window->状态条1->toolTip().contains(
        QStringLiteral("ch_PP-OCRv4_det_infer.onnx is missing")))
        << window->状态条1->toolTip().toStdString();
    closeWindow(window);
    ::unsetenv("LUMOSET_OCR_MODELS");
    restartService();
    const std::string log = test::readFile(privateTemporaryFolder() / "recognition.log");
    EXPECT_NE(log.find("ch_PP-OCRv4_det_infer.onnx is missing"), std::string::npos) << log;
}

TEST_F(LocalServiceWindowTest, AServiceThatDiesIsStartedAfreshByTheNextRequest) {
    const fs::path file = dir.path() / "lines.png";
    test::writeFile(file, linesPicture);
    PictureTextWindow* window = openWindow();
    chooseInDialog(window, QString::fromStdString(file.string()));
    EXPECT_FALSE(recognise(window));
    const pid_t first = localRecognitionProcess();
    ASSERT_GT(first, 0);
    // The local endpoint's port is where the stopped process's pending request is watched for.
    const QUrl endpoint(QString::fromStdString(localRecognitionEndpoint()));

    // Dies in the middle of a request: stopped, it still takes the connection and the request
    // in; killed once the request waits there.
    ::kill(first, SIGSTOP);
    // recognise() blocks this thread, so the kill comes from another thread once the request is
    // waiting at the port. join() follows so the thread ends before its captures go out of scope.
    std::thread killer([&] {
        test::waitUntil([&] { return test::requestWaitsAt(endpoint.port()); });
        ::kill(first, SIGKILL);
    });
    const std::optional<SeenMessage> seen = recognise(window);
    killer.join();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, QStringLiteral("信息错误！"));
    EXPECT_EQ(window->编辑框3->toPlainText(), "");

    // The next request starts a new process and succeeds, and the killed process has been reaped.
    EXPECT_FALSE(recognise(window));
    EXPECT_EQ(window->编辑框3->toPlainText(), lines.join(QStringLiteral("\n")));
    const pid_t second = localRecognitionProcess();
    EXPECT_NE(second, first);
    EXPECT_TRUE(test::reaped(first));

    // Killed between requests: once it has wholly ended (all its threads), which is looked at
    // without waiting for it, the next request finds it gone.
    ::kill(second, SIGKILL);
    // hasEnded is polled without reaping, so the next request is the one that finds the process
    // gone and replaces it.
    EXPECT_TRUE(test::waitUntil([&] { return test::hasEnded(second); }));
    EXPECT_FALSE(recognise(window));
    EXPECT_EQ(window->编辑框3->toPlainText(), lines.join(QStringLiteral("\n")));
    EXPECT_NE(localRecognitionProcess(), second);
    EXPECT_TRUE(test::reaped(second));
    closeWindow(window);
}

// A file that passes as PNG by its first bytes but cannot be decoded ends like any failure.
// Choosing a good file afterwards must work with the same window.
TEST_F(LocalServiceWindowTest, AnUndecodableFileEndsInTheMessageBoxAndTheNextRequestWorks) {
    const fs::path broken = dir.path() / "broken.png";
    test::writeFile(broken, "\x89PNG\r\n\x1a\n not really a picture");
    const fs::path good = dir.path() / "lines.png";
    test::writeFile(good, linesPicture);
    PictureTextWindow* window = openWindow();
    chooseInDialog(window, QString::fromStdString(broken.string()));
    const std::optional<SeenMessage> seen = recognise(window);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, QStringLiteral("信息错误！"));
    EXPECT_EQ(seen->title, QStringLiteral("提示"));
    EXPECT_EQ(window->编辑框3->toPlainText(), "");
    // As with the other failures, the status keeps the progress message.
    EXPECT_EQ(status(window), QStringLiteral("正在识别图片......"));

    chooseInDialog(window, QString::fromStdString(good.string()));
    EXPECT_FALSE(recognise(window));
    EXPECT_EQ(window->编辑框3->toPlainText(), lines.join(QStringLiteral("\n")));
    closeWindow(window);
}

}  // namespace
}  // namespace lumoset
