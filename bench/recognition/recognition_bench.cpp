// Picture to text on the local service: how well and how fast it reads mixed Chinese and
// English lines rendered at run time, and the tesseract command line on the same pictures.
//
// Counters: cer (character error rate against the rendered text), peak_rss_mb (the service's
// peak resident memory so far). Times are request to answer through the program's own request.
//
// "set/..." reads a set of pages made from Debian's Chinese manual pages (manpages-zh) and the
// GPL's English text, in several CJK fonts: clean pages, screenshot-like panels, photo-like shots,
// standing (vertical) and two-column pages, English pages; with PP-OCRv4, with the service's
// Tesseract and with the tesseract command line, and prints a table of the character error rate
// per group in reading order (white space ignored, full-width and narrow forms alike), the English
// word error rate, the time and the peak memory. LUMOSET_BENCH_KEEP=FOLDER keeps the pictures
// there.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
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

// The requests go out through the web module, as the program's do; chosen on first use, not
// while statics are still being made (the transport's own may not be there yet).
void useWebModuleOnce() {
    static const bool used = (lumoset::useWebModule(), true);
    (void)used;
}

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

template <class Sequence>
std::size_t editDistance(const Sequence& a, const Sequence& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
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
    return a.empty()
               ? 0.0
               : static_cast<double>(editDistance(a, join(got))) / static_cast<double>(a.size());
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
    useWebModuleOnce();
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

// --- The set ---

// Han-rich lines of the Chinese manual pages, their markup dropped.
std::vector<QString> chineseLines() {
    static std::vector<QString> lines = [] {
        std::vector<QString> out;
        const char* command =
            "for f in $(ls /usr/share/man/zh_CN/man1/*.gz | sort | head -60); do gzip -dc \"$f\"; "
            "done 2>/dev/null";
        FILE* pipe = ::popen(command, "r");
        if (pipe == nullptr) {
            return out;
        }
        std::string all;
        char block[4096];
        for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) {
            all.append(block, got);
        }
        ::pclose(pipe);
        const QRegularExpression escapes(QStringLiteral(R"(\\f[BIRP]|\\-|\\\(..|\\&|\\e)"));
        for (QString line : QString::fromUtf8(all).split(u'\n')) {
            if (line.startsWith(u'.') || line.startsWith(u'\'')) {
                continue;
            }
            line.remove(escapes);
            line = line.simplified();
            int han = 0;
            for (const QChar c : line) {
                han += c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF ? 1 : 0;
            }
            if (han >= 8 && line.size() >= 10) {
                out.push_back(line);
            }
        }
        return out;
    }();
    return lines;
}

std::vector<QString> englishLines() {
    static std::vector<QString> lines = [] {
        std::vector<QString> out;
        std::ifstream in("/usr/share/common-licenses/GPL-3");
        for (std::string line; std::getline(in, line);) {
            const QString simple = QString::fromStdString(line).simplified();
            if (simple.size() >= 40) {
                out.push_back(simple);
            }
        }
        return out;
    }();
    return lines;
}

const std::vector<QString> fonts = {
    QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("AR PL UMing CN"),
    QStringLiteral("AR PL UKai CN"), QStringLiteral("WenQuanYi Zen Hei Sharp")};

struct SetPicture {
    std::string group;
    std::string file;
    std::vector<QString> text;  // in reading order
};

// Lines from `source` starting at `from`, cut to fit `width` pixels in `font`.
std::vector<QString> fitted(const std::vector<QString>& source, std::size_t from, std::size_t count,
                            const QFont& font, int width) {
    std::vector<QString> out;
    const QFontMetrics metrics(font);
    for (std::size_t i = 0; i < count && !source.empty(); ++i) {
        QString line = source[(from + i) % source.size()];
        while (!line.isEmpty() && metrics.horizontalAdvance(line) > width) {
            line.chop(1);
        }
        out.push_back(line.trimmed());
    }
    return out;
}

QImage page(int width, int height, const QColor& paper) {
    application();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(paper);
    return image;
}

void drawLines(QImage& image, const std::vector<QString>& lines, const QFont& font, int x, int y,
               const QColor& ink) {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(ink);
    const QFontMetrics metrics(font);
    for (const QString& line : lines) {
        painter.drawText(x, y + metrics.ascent(), line);
        y += metrics.height() * 3 / 2;
    }
}

// A photo of a page: turned, slanted in perspective, blurred, lit unevenly.
QImage photographed(const QImage& clean, double angle, int seed) {
    QImage shot(clean.width() + 200, clean.height() + 200, QImage::Format_RGB32);
    shot.fill(QColor(120, 110, 100));
    QPainter painter(&shot);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QTransform slant;
    slant.translate(shot.width() / 2.0, shot.height() / 2.0);
    slant.rotate(angle);
    slant.rotate(seed % 2 == 0 ? 8 : -8, Qt::YAxis);
    slant.translate(-clean.width() / 2.0, -clean.height() / 2.0);
    painter.setTransform(slant);
    painter.drawImage(0, 0, clean);
    painter.resetTransform();
    QLinearGradient light(0, 0, shot.width(), shot.height());
    light.setColorAt(0, QColor(0, 0, 0, 0));
    light.setColorAt(1, QColor(0, 0, 0, 90));
    painter.fillRect(shot.rect(), light);
    painter.end();
    // Blurred by going down to two thirds and back.
    return shot
        .scaled(shot.width() * 2 / 3, shot.height() * 2 / 3, Qt::IgnoreAspectRatio,
                Qt::SmoothTransformation)
        .scaled(shot.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::vector<SetPicture> makeSet() {
    std::vector<SetPicture> set;
    const char* keep = std::getenv("LUMOSET_BENCH_KEEP");
    const fs::path folder =
        keep != nullptr ? fs::path(keep) : fs::temp_directory_path() / "lumoset_bench_set";
    fs::create_directories(folder);
    const auto save = [&](const std::string& group, const QImage& image, std::vector<QString> text,
                          const char* format, int quality) {
        const std::string name = group + "_" + std::to_string(set.size()) +
                                 (std::string(format) == "JPEG" ? ".jpg" : ".png");
        image.save(QString::fromStdString((folder / name).string()), format, quality);
        set.push_back({group, (folder / name).string(), std::move(text)});
    };
    const std::vector<QString>& zh = chineseLines();
    const std::vector<QString>& en = englishLines();
    std::size_t from = 0;
    for (int k = 0; k < 3; ++k) {  // clean pages
        QFont font(fonts[k % fonts.size()]);
        font.setPixelSize(22 + 4 * k);
        QImage image = page(1000, 1300, Qt::white);
        const auto lines = fitted(zh, from, 18 - 3 * k, font, 900);
        from += lines.size();
        drawLines(image, lines, font, 50, 50, Qt::black);
        save("clean", image, lines, "PNG", -1);
    }
    for (int k = 0; k < 3; ++k) {  // screenshots: panels of small text, 1280x720
        QImage image = page(1280, 720, QColor(240, 240, 240));
        QPainter painter(&image);
        painter.fillRect(0, 0, 1280, 40, QColor(60, 90, 140));
        painter.fillRect(300, 60, 960, 640, Qt::white);
        painter.end();
        QFont small(fonts[(k + 1) % fonts.size()]);
        small.setPixelSize(15 + k);
        std::vector<QString> text;
        const auto title = fitted(zh, from++, 1, small, 600);
        drawLines(image, title, small, 20, 10, Qt::white);
        const auto body = fitted(zh, from, 14, small, 920);
        from += body.size();
        drawLines(image, body, small, 320, 80, QColor(30, 30, 30));
        text = title;
        text.insert(text.end(), body.begin(), body.end());
        save("screenshot", image, text, "PNG", -1);
    }
    for (int k = 0; k < 3; ++k) {  // photo-like shots
        QFont font(fonts[k % fonts.size()]);
        font.setPixelSize(28);
        QImage image = page(1000, 1000, QColor(250, 248, 240));
        const auto lines = fitted(zh, from, 14, font, 900);
        from += lines.size();
        drawLines(image, lines, font, 50, 50, QColor(20, 20, 20));
        save("photo", photographed(image, k == 0 ? -4 : k == 1 ? 3 : 6, k), lines, "JPEG", 40);
    }
    {  // a standing page: columns right to left, top to bottom
        QFont font(fonts[0]);
        font.setPixelSize(30);
        QImage image = page(900, 1000, Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        std::vector<QString> text;
        for (int column = 0; column < 10; ++column) {
            QString line = zh[(from + column) % zh.size()];
            line.remove(QRegularExpression(QStringLiteral("[^\\x{4E00}-\\x{9FFF}，。、]")));
            line = line.left(24);
            const int x = 900 - 70 - column * 80;
            for (int i = 0; i < line.size(); ++i) {
                painter.drawText(QRect(x, 40 + i * 38, 36, 38), Qt::AlignCenter, line.mid(i, 1));
            }
            text.push_back(line);
        }
        from += 10;
        painter.end();
        save("vertical", image, text, "PNG", -1);
    }
    {  // two columns under a title
        QFont font(fonts[1]);
        font.setPixelSize(22);
        QImage image = page(1200, 1000, Qt::white);
        QFont big(fonts[1]);
        big.setPixelSize(32);
        const auto title = fitted(zh, from++, 1, big, 700);
        drawLines(image, title, big, 250, 30, Qt::black);
        const auto left = fitted(zh, from, 20, font, 520);
        from += left.size();
        const auto right = fitted(zh, from, 20, font, 520);
        from += right.size();
        drawLines(image, left, font, 40, 110, Qt::black);
        drawLines(image, right, font, 640, 110, Qt::black);
        std::vector<QString> text = title;
        text.insert(text.end(), left.begin(), left.end());
        text.insert(text.end(), right.begin(), right.end());
        save("twocolumn", image, text, "PNG", -1);
    }
    for (int k = 0; k < 2; ++k) {  // English pages
        QFont font(k == 0 ? QStringLiteral("DejaVu Serif") : QStringLiteral("DejaVu Sans"));
        font.setPixelSize(20);
        QImage image = page(1000, 900, Qt::white);
        const auto lines = fitted(en, 20 + 30 * k, 20, font, 900);
        drawLines(image, lines, font, 50, 40, Qt::black);
        save("english", image, lines, "PNG", -1);
    }
    return set;
}

const std::vector<SetPicture>& theSet() {
    static const std::vector<SetPicture> set = makeSet();
    return set;
}

// Full-width and narrow forms of a mark (，and ,) count as the same character: which one a
// page shows between Han characters is the font's business.
std::u32string withoutSpaces(const std::vector<QString>& lines) {
    std::u32string out;
    for (const QString& line : lines) {
        for (const char32_t c : line.normalized(QString::NormalizationForm_KC).toStdU32String()) {
            if (c != U' ' && c != U'\t') {
                out += c;
            }
        }
    }
    return out;
}

std::vector<QString> wordsOf(const std::vector<QString>& lines) {
    std::vector<QString> words;
    for (const QString& line : lines) {
        for (const QString& word :
             line.normalized(QString::NormalizationForm_KC).split(u' ', Qt::SkipEmptyParts)) {
            words.push_back(word);
        }
    }
    return words;
}

struct Tally {
    std::map<std::string, std::pair<std::size_t, std::size_t>> errors;  // group: errors, length
    double seconds = 0;
    std::map<std::string, std::pair<double, int>> groupSeconds;  // group: seconds, pictures
    double peakMb = 0;
};

void count(Tally& tally, const SetPicture& picture, const std::vector<QString>& read,
           double seconds) {
    tally.seconds += seconds;
    tally.groupSeconds[picture.group].first += seconds;
    tally.groupSeconds[picture.group].second += 1;
    if (picture.group == "english") {
        const auto expected = wordsOf(picture.text);
        auto& [errors, length] = tally.errors["english (WER)"];
        errors += editDistance(expected, wordsOf(read));
        length += expected.size();
    }
    const std::u32string expected = withoutSpaces(picture.text);
    auto& [errors, length] = tally.errors[picture.group];
    errors += editDistance(expected, withoutSpaces(read));
    length += expected.size();
}

std::map<std::string, Tally>& tallies() {
    static std::map<std::string, Tally> all;
    return all;
}

void setWithService(benchmark::State& state, const std::string& engine, int instance) {
    useWebModuleOnce();
    Service& reader = service(instance);
    lumoset::Settings settings;
    settings.recognitionEndpoint =
        reader.endpoint() + (engine == "tesseract" ? "?engine=tesseract" : "");
    Tally tally;
    for (auto _ : state) {
        for (const SetPicture& picture : theSet()) {
            const auto start = std::chrono::steady_clock::now();
            const lumoset::Text answer = lumoset::recognizePicture(settings, picture.file);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::vector<QString> read;
            for (const std::u32string& line : linesOf(answer)) {
                read.push_back(QString::fromStdU32String(line));
            }
            count(tally, picture, read, seconds);
            if (std::getenv("LUMOSET_BENCH_SHOW") != nullptr) {  // to see the errors
                std::fprintf(stderr, "== %s\n-- expected:\n", picture.file.c_str());
                for (const QString& line : picture.text) {
                    std::fprintf(stderr, "%s\n", line.toStdString().c_str());
                }
                std::fprintf(stderr, "-- read:\n");
                for (const QString& line : read) {
                    std::fprintf(stderr, "%s\n", line.toStdString().c_str());
                }
            }
        }
    }
    tally.peakMb = reader.peakResidentMb();
    state.counters["peak_rss_mb"] = tally.peakMb;
    tallies()["Lumoset " + engine] = tally;
}

void setWithCommandLine(benchmark::State& state) {
    Tally tally;
    for (auto _ : state) {
        for (const SetPicture& picture : theSet()) {
            const std::string output = picture.file + ".cli";
            const auto start = std::chrono::steady_clock::now();
            const pid_t child = ::fork();
            if (child == 0) {
                ::setenv("OMP_THREAD_LIMIT", "1", 1);
                const int quiet = ::open("/dev/null", O_WRONLY);
                ::dup2(quiet, STDOUT_FILENO);
                ::dup2(quiet, STDERR_FILENO);
                ::execlp("tesseract", "tesseract", picture.file.c_str(), output.c_str(), "-l",
                         "chi_sim+eng", "--psm", "6", nullptr);
                ::_exit(127);
            }
            int status = 0;
            rusage usage{};
            ::wait4(child, &status, 0, &usage);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            tally.peakMb = std::max(tally.peakMb, usage.ru_maxrss / 1024.0);
            std::ifstream text(output + ".txt");
            std::vector<QString> read;
            for (std::string line; std::getline(text, line);) {
                read.push_back(QString::fromStdString(line));
            }
            count(tally, picture, read, seconds);
        }
    }
    state.counters["peak_rss_mb"] = tally.peakMb;
    tallies()["tesseract CLI"] = tally;
}

void printTable(benchmark::State& state) {
    for (auto _ : state) {
    }
    std::printf("\n%-16s", "group");
    for (const auto& [name, tally] : tallies()) {
        std::printf(" | %18s", name.c_str());
    }
    std::printf("\n");
    std::vector<std::string> groups = {"clean",     "screenshot", "photo",        "vertical",
                                       "twocolumn", "english",    "english (WER)"};
    const auto rate = [](const std::pair<std::size_t, std::size_t>& e) {
        return e.second == 0 ? 0.0
                             : 100.0 * static_cast<double>(e.first) / static_cast<double>(e.second);
    };
    for (const std::string& group : groups) {
        std::printf("%-16s", group.c_str());
        for (const auto& [name, tally] : tallies()) {
            const auto found = tally.errors.find(group);
            std::printf(" | %17.1f%%", found == tally.errors.end() ? 0.0 : rate(found->second));
        }
        std::printf("\n");
    }
    std::printf("%-16s", "Chinese overall");
    for (const auto& [name, tally] : tallies()) {
        std::pair<std::size_t, std::size_t> all{0, 0};
        for (const auto& [group, e] : tally.errors) {
            if (group.starts_with("english")) {
                continue;
            }
            all.first += e.first;
            all.second += e.second;
        }
        std::printf(" | %17.1f%%", rate(all));
    }
    std::printf("\n%-16s", "time (s)");
    for (const auto& [name, tally] : tallies()) {
        std::printf(" | %18.1f", tally.seconds);
    }
    for (const std::string& group : groups) {
        if (group.find('(') != std::string::npos) {
            continue;
        }
        std::printf("\n%-16s", ("s/pic " + group).c_str());
        for (const auto& [name, tally] : tallies()) {
            const auto found = tally.groupSeconds.find(group);
            std::printf(" | %18.2f", found == tally.groupSeconds.end()
                                         ? 0.0
                                         : found->second.first / found->second.second);
        }
    }
    std::printf("\n%-16s", "peak memory (MB)");
    for (const auto& [name, tally] : tallies()) {
        std::printf(" | %18.0f", tally.peakMb);
    }
    std::printf("\n(%zu pictures)\n", theSet().size());
}

void registerSet() {
    benchmark::RegisterBenchmark("set/ppocr", setWithService, "ppocr", 206)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("set/tesseract", setWithService, "tesseract", 306)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("set/tesseract_cli", setWithCommandLine)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("set/table", printTable)->Iterations(1);
}

const bool registered = (registerAll(), registerSet(), true);

}  // namespace
