// Picture to text on the local service: how well and how fast it reads mixed Chinese and
// English lines rendered at run time, and the tesseract command line on the same pictures.
//
// Counters: cer (character error rate against the rendered text), peak_rss_mb (the service's
// peak resident memory so far). Times are request to answer through the program's own request.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTransform>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ocr/recognition_client.h"
#include "platform/web_transport.h"
#include "text/convert.h"

// The requests go out through the web module, as the program's do.
const bool webModuleUsed = (lumoset::useWebModule(), true);

namespace {

// Printed with the run's context, so that the output says what is measured and against what.
[[maybe_unused]] const bool described =
    (benchmark::AddCustomContext("measures",
                                 "the local recognition service against the tesseract command line "
                                 "on the same rendered Chinese and English pictures: character "
                                 "error rate, time per picture, the service's peak memory"),
     true);

namespace fs = std::filesystem;

const std::vector<QString> sampleLines = {
    QStringLiteral("今天下午三点在会议室讨论新版本的发布计划"),
    QStringLiteral("Please send the final report to the team before Friday."),
    QStringLiteral("图片转文字功能支持中文和English混合识别"),
    QStringLiteral("The quick brown fox jumps over the lazy dog 1234567890"),
    QStringLiteral("离线识别不需要网络连接，速度也很快。"),
    QStringLiteral("Version 2.4 adds support for PNG, JPEG and TIFF files."),
    QStringLiteral("请在设置中选择默认的语言和字体大小"),
    QStringLiteral("The local service on 127.0.0.1 answers in JSON"),
};
constexpr int sizes[] = {14, 16, 18, 20, 22, 24, 26, 28};

QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "recognition_bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(argc, argv);
    return app;
}

struct Picture {
    std::string file;                  // the picture file in the bench's folder
    std::vector<std::u32string> text;  // the lines it shows
};

// The sample lines, `repeats` times, in WenQuanYi Zen Hei at 14 to 28 px, one column on white.
QImage renderPage(int width, int height, int repeats, std::vector<std::u32string>& text) {
    application();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    int y = 40;
    for (int r = 0; r < repeats; ++r) {
        for (std::size_t i = 0; i < sampleLines.size(); ++i) {
            QFont font(QStringLiteral("WenQuanYi Zen Hei"));
            font.setPixelSize(sizes[(i + r) % std::size(sizes)]);
            painter.setFont(font);
            const QFontMetrics metrics(font);
            painter.drawText(40, y + metrics.ascent(), sampleLines[i]);
            y += metrics.height() * 3 / 2;
            text.push_back(sampleLines[i].toStdU32String());
        }
    }
    return image;
}

// Turned by 1.5 degrees on white, grey noise of +-40 added, saved as JPEG quality 50.
QImage degrade(const QImage& clean) {
    QImage turned(clean.size(), QImage::Format_RGB32);
    turned.fill(Qt::white);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(clean.width() / 2.0, clean.height() / 2.0);
    painter.rotate(1.5);
    painter.translate(-clean.width() / 2.0, -clean.height() / 2.0);
    painter.drawImage(0, 0, clean);
    painter.end();
    QRandomGenerator noise(15);
    for (int y = 0; y < turned.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(turned.scanLine(y));
        for (int x = 0; x < turned.width(); ++x) {
            const int shift = noise.bounded(-40, 41);
            auto channel = [shift](int value) { return std::clamp(value + shift, 0, 255); };
            row[x] = qRgb(channel(qRed(row[x])), channel(qGreen(row[x])), channel(qBlue(row[x])));
        }
    }
    return turned;
}

const Picture& picture(const std::string& variant) {
    static std::map<std::string, Picture> made;
    auto found = made.find(variant);
    if (found != made.end()) {
        return found->second;
    }
    Picture& made_ = made[variant];
    QImage image;
    const char* format = "PNG";
    int quality = -1;
    if (variant == "photo") {
        image = renderPage(4000, 3000, 8, made_.text);
    } else {
        image = renderPage(1280, 720, 1, made_.text);
        if (variant == "degraded") {
            image = degrade(image);
            format = "JPEG";
            quality = 50;
        }
    }
    made_.file = (fs::temp_directory_path() / ("lumoset_bench_" + variant + "." + format)).string();
    image.save(QString::fromStdString(made_.file), format, quality);
    return made_;
}

// Levenshtein distance over code points, the lines joined by line breaks.
double characterErrorRate(const std::vector<std::u32string>& expected,
                          const std::vector<std::u32string>& got) {
    auto join = [](const std::vector<std::u32string>& lines) {
        std::u32string all;
        for (const auto& line : lines) {
            all += (all.empty() ? U"" : U"\n") + line;
        }
        return all;
    };
    const std::u32string a = join(expected);
    const std::u32string b = join(got);
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return a.empty() ? 0.0 : static_cast<double>(row[b.size()]) / static_cast<double>(a.size());
}

// One service per page segmentation mode, started on first use and ended with the bench.
class Service {
  public:
    explicit Service(int pageMode) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        const std::string mode = std::to_string(pageMode % 100);
        process_ = ::fork();
        if (process_ == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            ::execl(LUMOSET_RECOGNITION_PROGRAM, LUMOSET_RECOGNITION_PROGRAM, "--port", "0",
                    "--psm", mode.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(output[1]);
        std::string line;
        char c = 0;
        while (::read(output[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(output[0]);
        // "127.0.0.1:<port> <key>": the service serves "/<key>/aidemo" only.
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) {
            endpoint_ =
                "http://" + line.substr(0, space) + "/" + line.substr(space + 1) + "/aidemo";
        }
    }
    ~Service() {
        if (process_ > 0) {
            ::kill(process_, SIGTERM);
            ::waitpid(process_, nullptr, 0);
        }
    }
    const std::string& endpoint() const { return endpoint_; }

    // VmHWM of the service, in MB.
    double peakResidentMb() const {
        std::ifstream status("/proc/" + std::to_string(process_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) {
                return std::stod(line.substr(6)) / 1024.0;
            }
        }
        return 0;
    }

  private:
    pid_t process_ = -1;
    std::string endpoint_;
};

// `pageMode` + 100 names a second service in that mode.
Service& service(int pageMode) {
    static std::map<int, std::unique_ptr<Service>> running;
    auto& entry = running[pageMode];
    if (!entry) {
        entry = std::make_unique<Service>(pageMode);
    }
    return *entry;
}

std::vector<std::u32string> linesOf(const lumoset::Text& answer) {
    const lumoset::Outcome<std::vector<lumoset::Text>> lines =
        lumoset::readRecognitionAnswer(answer);
    std::vector<std::u32string> out;
    for (const auto& line : lines ? lines.value() : std::vector<lumoset::Text>()) {
        out.push_back(QString::fromStdString(line).toStdU32String());
    }
    return out;
}

// Request to answer through the program's own request: re-encoding, Base64, the exchange.
void serviceReads(benchmark::State& state, const std::string& variant, int pageMode) {
    const Picture& page = picture(variant);
    Service& reader = service(pageMode);
    lumoset::Settings settings;
    settings.recognitionEndpoint = reader.endpoint();
    double cer = 1.0;
    for (auto _ : state) {
        const lumoset::Text answer = lumoset::recognizePicture(settings, page.file);
        cer = characterErrorRate(page.text, linesOf(answer));
        if (std::getenv("LUMOSET_BENCH_SHOW") != nullptr) {  // what was read, to see the errors
            std::fprintf(stderr, "%s\n", answer.c_str());
        }
    }
    state.counters["cer"] = cer;
    state.counters["peak_rss_mb"] = reader.peakResidentMb();
}

// The command line on the same picture and languages, one thread.
void commandLineReads(benchmark::State& state, const std::string& variant, int pageMode) {
    const Picture& page = picture(variant);
    const std::string output = page.file + ".cli";
    const std::string command = "OMP_THREAD_LIMIT=1 tesseract '" + page.file + "' '" + output +
                                "' -l chi_sim+eng --psm " + std::to_string(pageMode) +
                                " >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("tesseract failed");
            return;
        }
    }
    std::ifstream text(output + ".txt");
    std::vector<std::u32string> lines;
    for (std::string line; std::getline(text, line);) {
        // The command line keeps Tesseract's spaces between Han characters; count them as read.
        if (!line.empty() && line != "\f") {
            lines.push_back(QString::fromStdString(line).toStdU32String());
        }
    }
    state.counters["cer"] = characterErrorRate(page.text, lines);
}

void registerAll() {
    for (const char* variant : {"clean", "degraded"}) {
        for (const int mode : {3, 4, 6}) {
            benchmark::RegisterBenchmark(
                ("service/" + std::string(variant) + "/psm" + std::to_string(mode)).c_str(),
                serviceReads, variant, mode)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1)
                ->Repetitions(7)
                ->ReportAggregatesOnly(true);
        }
        benchmark::RegisterBenchmark(("cli/" + std::string(variant) + "/psm6").c_str(),
                                     commandLineReads, variant, 6)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    // Each photo mode last on its own service, so that peak_rss_mb is the photo's.
    for (const int mode : {6, 4}) {
        benchmark::RegisterBenchmark(("service/photo/psm" + std::to_string(mode)).c_str(),
                                     serviceReads, "photo", mode + 100)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
    benchmark::RegisterBenchmark("cli/photo/psm6", commandLineReads, "photo", 6)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
}

const bool registered = (registerAll(), true);

}  // namespace
