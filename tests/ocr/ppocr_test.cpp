// PP-OCRv4 in the recognition service with the real models: pictures of each kind read in the
// order a person reads them, Tesseract on request, and Tesseract when the models are missing or
// damaged.
#include <gtest/gtest.h>

#include <QPainter>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/recognition/model_streamlining.h"
#include "services/recognition/onnx_runtime.h"
#include "services/recognition/ppocr.h"
#include "services/recognition/recognizer.h"
#include "tests/ocr/pictures.h"
#include "tests/support/test_support.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;
using recognition::Engine;
using recognition::LineBox;
using recognition::PictureOutcome;
using recognition::Recognizer;

const fs::path models = LUMOSET_TEST_OCR_MODELS;
const fs::path runtime = LUMOSET_TEST_OCR_RUNTIME;

std::vector<std::string> utf8(const QStringList& lines) {
    std::vector<std::string> out;
    for (const QString& line : lines) {
        out.push_back(line.toStdString());
    }
    return out;
}

// Two pictures side by side, `gap` pixels apart, on white.
QImage besides(const QImage& left, const QImage& right, int gap) {
    QImage both(left.width() + gap + right.width(), std::max(left.height(), right.height()),
                QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawImage(0, 0, left);
    painter.drawImage(left.width() + gap, 0, right);
    return both;
}

class PaddleTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!fs::exists(models / "ch_PP-OCRv4_rec_infer.onnx")) {
            return;
        }
        recognizer = new Recognizer(2);
        ASSERT_TRUE(recognizer->load("", 6));
        problem = new std::string(recognizer->loadPaddle(models.string(), runtime.string()));
    }
    static void TearDownTestSuite() {
        delete recognizer;
        delete problem;
        recognizer = nullptr;
        problem = nullptr;
    }
    void SetUp() override {
        if (recognizer == nullptr) {
            GTEST_SKIP() << "the PP-OCRv4 models are not in " << models << " (scripts/setup)";
        }
        ASSERT_EQ(*problem, "");
    }

    static std::vector<std::string> read(const std::string& picture, Engine engine) {
        std::vector<std::string> lines;
        EXPECT_EQ(recognizer->read(picture, lines, engine), PictureOutcome::read);
        return lines;
    }

    static inline Recognizer* recognizer = nullptr;
    static inline std::string* problem = nullptr;
};

const QStringList page = {QStringLiteral("离线识别不需要网络连接，速度也很快。"),
                          QStringLiteral("请在设置中选择默认的语言和字体大小"),
                          QStringLiteral("图片转文字功能支持中文和英文")};

TEST_F(PaddleTest, ReadsEachKindOfPictureInTheOrderAPersonReadsIt) {
    const QStringList left = {QStringLiteral("左边一栏的第一行文字"),
                              QStringLiteral("左边一栏的第二行文字")};
    const QStringList right = {QStringLiteral("右边一栏的第一行文字"),
                               QStringLiteral("右边一栏的第二行文字")};
    const QStringList columns = {QStringLiteral("竖排文字从右往左读"),
                                 QStringLiteral("每一列从上往下读")};
    const QStringList english = {QStringLiteral("Please send the final report before Friday.")};
    const struct {
        const char* what;
        std::string picture;
        QStringList lines;
    } cases[] = {
        {"a rendered Chinese page", test::pictureFile(test::textPicture(page), "PNG"), page},
        {"a photo-like shot turned by 5 degrees, JPEG",
         test::pictureFile(test::photographed(test::textPicture(page, 32), 5), "JPEG"), page},
        {"a photo-like shot taken upside down",
         test::pictureFile(test::photographed(test::textPicture(page, 32), 177), "JPEG"), page},
        {"a standing page, columns right to left",
         test::pictureFile(test::standingPicture(columns), "PNG"), columns},
        {"two columns, the left one first",
         test::pictureFile(besides(test::textPicture(left), test::textPicture(right), 80), "PNG"),
         left + right},
        {"an English line, its words apart", test::pictureFile(test::textPicture(english), "PNG"),
         english},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.picture, Engine::ppocr), utf8(c.lines)) << c.what;
    }
}

TEST_F(PaddleTest, TesseractReadsWhenAskedFor) {
    const std::string picture = test::pictureFile(test::textPicture(page), "PNG");
    EXPECT_EQ(read(picture, Engine::tesseract), utf8(page));
}

TEST_F(PaddleTest, AMissingOrDamagedModelIsNamedAndTesseractReads) {
    const std::string picture = test::pictureFile(test::textPicture(page), "PNG");
    const struct {
        const char* file;
        bool damaged;  // otherwise missing
        const char* said;
    } cases[] = {
        {"ch_PP-OCRv4_det_infer.onnx", false, "ch_PP-OCRv4_det_infer.onnx is missing"},
        {"ch_PP-OCRv4_rec_infer.onnx", true, "ch_PP-OCRv4_rec_infer.onnx is damaged"},
        {"ppocr_keys_v1.txt", true, "ppocr_keys_v1.txt is damaged"},
    };
    for (const auto& c : cases) {
        const test::TempDir folder;
        for (const char* file :
             {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "ppocr_keys_v1.txt"}) {
            if (file == std::string(c.file) && !c.damaged) {
                continue;
            }
            fs::copy_file(models / file, folder.path() / file);
        }
        if (c.damaged) {  // one byte changed in the middle
            std::fstream file(folder.path() / c.file,
                              std::ios::in | std::ios::out | std::ios::binary);
            file.seekg(static_cast<std::streamoff>(fs::file_size(folder.path() / c.file) / 2));
            const char byte = static_cast<char>(file.peek() ^ 0x5A);
            file.seekp(file.tellg());
            file.put(byte);
        }
        Recognizer fallback;
        ASSERT_TRUE(fallback.load("", 6));
        const std::string said = fallback.loadPaddle(folder.path().string(), runtime.string());
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        std::vector<std::string> lines;
        EXPECT_EQ(fallback.read(picture, lines, Engine::ppocr), PictureOutcome::read);
        EXPECT_EQ(lines, utf8(page)) << c.file;
    }
}

// `image` as a model's input: B, G, R planes of values from -1 to 1, at its own size.
recognition::Tensor modelInput(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const auto plane = static_cast<std::size_t>(rgb.width()) * rgb.height();
    recognition::Tensor input{{1, 3, rgb.height(), rgb.width()}, std::vector<float>(3 * plane)};
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* row = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                input.values[c * plane + static_cast<std::size_t>(y) * rgb.width() + x] =
                    row[x * 3 + 2 - c] / 127.5f - 1.0f;
            }
        }
    }
    return input;
}

TEST_F(PaddleTest, StreamlinedModelsComputeWhatThePublishedOnesDo) {
    const QImage line = test::textPicture({QStringLiteral("离线识别 Offline, 2024年")});
    const struct {
        const char* file;
        QImage input;
    } cases[] = {
        // A page padded to multiples of 32, and a line at the recognition model's height.
        {"ch_PP-OCRv4_det_infer.onnx", test::textPicture(page).copy(0, 0, 640, 224)},
        {"ch_PP-OCRv4_rec_infer.onnx",
         line.scaled(line.width() * 48 / line.height() / 8 * 8, 48, Qt::IgnoreAspectRatio,
                     Qt::SmoothTransformation)},
    };
    recognition::OnnxRuntime onnx(runtime.string());
    ASSERT_TRUE(onnx.ready()) << onnx.problem();
    for (const auto& c : cases) {
        std::ifstream in(models / c.file, std::ios::binary);
        const std::string published{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
        const recognition::Streamlining streamlined = recognition::streamlinedModel(published);
        EXPECT_GT(streamlined.convolutions, 20) << c.file;
        EXPECT_GT(streamlined.hardSwishes, 20) << c.file;
        EXPECT_GT(streamlined.affines, 20) << c.file;
        std::string problem;
        const auto before = onnx.open(published, 1, false, problem);
        const auto after = onnx.open(streamlined.model, 1, false, problem);
        ASSERT_TRUE(before && after) << c.file << ": " << problem;
        const recognition::Tensor input = modelInput(c.input);
        recognition::Tensor expected;
        recognition::Tensor actual;
        ASSERT_TRUE(before->run(input, expected, problem)) << problem;
        ASSERT_TRUE(after->run(input, actual, problem)) << problem;
        ASSERT_EQ(actual.shape, expected.shape) << c.file;
        // Scales taken into weights round differently from scales applied after them, as
        // onnxruntime's own folding of batch normalisations does: the probabilities agree to
        // far less than what tells a text pixel or a character.
        float largest = 0;
        for (std::size_t i = 0; i < expected.values.size(); ++i) {
            largest = std::max(largest, std::abs(actual.values[i] - expected.values[i]));
        }
        EXPECT_LT(largest, 1e-3f) << c.file;
    }
    // What isn't a model is left for the runtime to refuse.
    EXPECT_EQ(recognition::streamlinedModel("not a model").model, "not a model");
}

TEST(ReadingOrder, ColumnsOneAfterTheOtherAndStandingColumnsRightToLeft) {
    const struct {
        const char* what;
        std::vector<LineBox> boxes;
        std::vector<std::size_t> order;
    } cases[] = {
        {"a title over two columns, found row by row",
         {{300, 10, 700, 40, false},
          {40, 100, 480, 120, false},
          {540, 100, 980, 120, false},
          {40, 140, 480, 160, false},
          {540, 140, 980, 160, false},
          {40, 180, 200, 200, false}},
         {0, 1, 3, 5, 2, 4}},
        {"standing columns, found left to right",
         {{100, 50, 140, 400, true}, {200, 50, 240, 400, true}, {300, 50, 340, 300, true}},
         {2, 1, 0}},
        {"one column split by a gap, with a lying title above",
         {{300, 50, 340, 200, true},
          {300, 240, 340, 400, true},
          {400, 50, 440, 400, true},
          {100, 5, 440, 35, false}},
         {3, 2, 0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recognition::readingOrder(c.boxes), c.order) << c.what;
    }
}

TEST(SpaceLikeReading, TakesTheWordBreaksOfTheOtherReadingWhereTheyAgree) {
    const struct {
        const char* read;
        const char* spaced;
        const char* result;
    } cases[] = {
        {"Pleasesendthereport.", "Please send the report.", "Please send the report."},
        {"Pleasesendtheraport.", "Please send the report.", "Please send the raport."},
        {"Version2.4addsPNG", "Versi0n 2.4 adds PNG", "Version 2.4 adds PNG"},
        {"Helloworld", "qwerty uiop", "Helloworld"},  // too different: as read
        {"", "a b", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recognition::spaceLikeReading(c.read, c.spaced), c.result) << c.read;
    }
}

}  // namespace
}  // namespace lumoset
