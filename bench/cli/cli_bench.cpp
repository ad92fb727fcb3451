// lumoset-cli beside the command lines of the engines it stands on, each run as a person runs it
// from a shell, alternating, on the same input:
// - speak: a 2,000-character Chinese text to a WAV file with the first voice, against espeak-ng -w
//   with the eSpeak NG voice that voice speaks with (cmn-latn-pinyin+f2), on the same text;
// - read: ten 1280x720 pictures of Chinese and English lines in one call, against ten calls of
//   the tesseract command line as the local service runs it (one thread each, the same languages
//   and page segmentation), and against ten calls as it runs by default (read_default).
// Counters: lumoset_s and reference_s (seconds per run, mean), ratio (lumoset / reference).
#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Printed with the run's context, so that the output says what is measured and against what.
[[maybe_unused]] const bool described =
    (benchmark::AddCustomContext(
         "measures",
         "lumoset-cli against the engines' own command lines on the same input: speak of 2,000 "
         "Chinese characters against espeak-ng -w; read of ten 1280x720 pictures against ten "
         "tesseract runs (as the service runs it, and by default)"),
     true);

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path folder = fs::temp_directory_path() / "lumoset_cli_bench";

const char* const sentences[] = {
    "今天下午三点在会议室讨论新版本的发布计划。",
    "离线识别不需要网络连接，速度也很快。",
    "请在设置中选择默认的语言和字体大小。",
    "文字转语音会把每一句话依次朗读出来。",
    "如果文本很长，第一句话读出来的时候后面的句子还在合成。",
    "保存的音频文件可以在任何播放器中打开。",
    "语音识别需要一个普通话模型才能工作。",
    "图片转文字功能支持中文和英文混合识别。",
};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs a shell command; its wall time in seconds, negative when it failed.
double timed(const std::string& command) {
    const auto start = Clock::now();
    const int status = std::system(("{ " + command + "; } >/dev/null 2>&1").c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

std::string chineseText(std::size_t characters) {
    std::string text;
    std::size_t count = 0;
    for (std::size_t i = 0; count < characters; ++i) {
        const std::string sentence = sentences[i % std::size(sentences)];
        text += sentence;
        count += sentence.size() / 3;  // every character of these sentences is three bytes
    }
    return text;
}

void compare(benchmark::State& state, const std::string& lumoset, const std::string& reference) {
    double lumosetTotal = 0;
    double referenceTotal = 0;
    for (auto _ : state) {
        const double ours = timed(lumoset);
        const double theirs = timed(reference);
        if (ours < 0 || theirs < 0) {
            state.SkipWithError(ours < 0 ? "lumoset-cli failed" : "the reference command failed");
            return;
        }
        lumosetTotal += ours;
        referenceTotal += theirs;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["lumoset_s"] = lumosetTotal / runs;
    state.counters["reference_s"] = referenceTotal / runs;
    state.counters["ratio"] = lumosetTotal / referenceTotal;
}

void speak(benchmark::State& state) {
    fs::create_directories(folder);
    const std::string text = quoted(chineseText(2000));
    compare(
        state,
        std::string(LUMOSET_CLI) + " speak " + text + " -o " + (folder / "lumoset.wav").string(),
        "espeak-ng -v cmn-latn-pinyin -w " + (folder / "espeak.wav").string() + " " + text);
}

// Ten pages of lines in WenQuanYi Zen Hei at 20 to 28 px, each page its own order.
std::vector<std::string> pictures() {
    static int argc = 1;
    static char name[] = "cli_bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication application(argc, argv);
    const QString lines[] = {
        QStringLiteral("今天下午三点在会议室讨论新版本的发布计划"),
        QStringLiteral("Please send the final report to the team before Friday."),
        QStringLiteral("图片转文字功能支持中文和English混合识别"),
        QStringLiteral("Version 2.4 adds support for PNG, JPEG and TIFF files."),
        QStringLiteral("请在设置中选择默认的语言和字体大小"),
    };
    std::vector<std::string> files;
    for (int page = 0; page < 10; ++page) {
        QImage image(1280, 720, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        int y = 60;
        for (std::size_t i = 0; i < std::size(lines); ++i) {
            QFont font(QStringLiteral("WenQuanYi Zen Hei"));
            font.setPixelSize(20 + 2 * static_cast<int>((i + page) % 5));
            painter.setFont(font);
            painter.drawText(60, y + QFontMetrics(font).ascent(),
                             lines[(i + page) % std::size(lines)]);
            y += QFontMetrics(font).height() * 2;
        }
        painter.end();
        const fs::path file = folder / ("page" + std::to_string(page) + ".png");
        image.save(QString::fromStdString(file.string()), "PNG");
        files.push_back(file.string());
    }
    return files;
}

void read(benchmark::State& state, const std::string& environment, const std::string& options) {
    fs::create_directories(folder);
    const std::vector<std::string> files = pictures();
    std::string lumoset = std::string("LUMOSET_OCR_ENDPOINT=local ") + LUMOSET_CLI + " read";
    std::string reference = "true";
    for (const std::string& file : files) {
        lumoset += " " + file;
        reference +=
            " && " + environment + " tesseract " + file + " stdout -l chi_sim+eng" + options;
    }
    compare(state, lumoset, reference);
}

BENCHMARK(speak)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(read, as_the_service, "OMP_THREAD_LIMIT=1", " --psm 6")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(read, default, "", "")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
