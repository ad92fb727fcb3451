#include "models/catalogue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <set>

namespace lumoset::models {

namespace {

constexpr int badCatalogue = 1;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isArchive(const std::string& url) {
    const std::string path = url.substr(0, url.find_first_of("?#"));
    for (const char* end : {".tar.bz2", ".tar.gz", ".tgz", ".tar.xz", ".tar", ".zip"}) {
        if (endsWith(path, end)) {
            return true;
        }
    }
    return false;
}

// A name that stays one folder or file name: no separators, no "." or "..", nothing hidden.
bool plainName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name[0] == '.') {
        return false;
    }
    for (const char c : name) {
        const bool fine = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!fine) {
            return false;
        }
    }
    return true;
}

// A kept file's path: relative, without "." or ".." parts.
bool plainPath(const std::string& path) {
    if (path.empty() || path[0] == '/') {
        return false;
    }
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return true;
}

std::optional<std::uint64_t> sizeValue(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) {
        return std::uint64_t{0};
    }
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < 0 || number > 1e15 ||
        number != static_cast<double>(static_cast<std::uint64_t>(number))) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(number);
}

bool isHex64(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A part from `object`'s url, size, unpacked and sha256; an empty problem when fine.
std::optional<ModelPart> readPart(const QJsonObject& object, std::string& problem) {
    ModelPart part;
    part.url = object.value(QLatin1String("url")).toString().toStdString();
    if (part.url.rfind("https://", 0) != 0 && part.url.rfind("http://", 0) != 0) {
        problem = "its url is not an http or https address";
        return std::nullopt;
    }
    part.archive = isArchive(part.url);
    const auto size = sizeValue(object, "size");
    const auto unpacked = sizeValue(object, "unpacked");
    if (!size || !unpacked) {
        problem = "a size is not a whole number of bytes";
        return std::nullopt;
    }
    part.size = *size;
    part.unpacked = *unpacked;
    part.sha256 = object.value(QLatin1String("sha256")).toString().toLower().toStdString();
    if (!part.sha256.empty() && !isHex64(part.sha256)) {
        problem = "its sha256 is not 64 hexadecimal digits";
        return std::nullopt;
    }
    return part;
}

std::vector<std::string> strings(const QJsonValue& value) {
    std::vector<std::string> list;
    for (const QJsonValue& entry : value.toArray()) {
        list.push_back(entry.toString().toStdString());
    }
    return list;
}

std::map<std::string, std::string> byLanguage(const QJsonValue& value) {
    std::map<std::string, std::string> texts;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        texts[it.key().toStdString()] = it.value().toString().toStdString();
    }
    return texts;
}

std::optional<CatalogueModel> readModel(const QJsonObject& object, std::string& problem) {
    CatalogueModel model;
    model.id = object.value(QLatin1String("id")).toString().toStdString();
    if (!plainName(model.id)) {
        problem = "an id is missing or not a plain name";
        return std::nullopt;
    }
    const QString kind = object.value(QLatin1String("kind")).toString();
    if (kind == QLatin1String("dictation")) {
        model.kind = ModelKind::dictation;
    } else if (kind == QLatin1String("voice")) {
        model.kind = ModelKind::voice;
    } else {
        problem = model.id + ": its kind is neither dictation nor voice";
        return std::nullopt;
    }
    model.languages = strings(object.value(QLatin1String("languages")));
    for (const std::string& language : model.languages) {
        if (!plainName(language) || language == "tts") {
            problem = model.id + ": a language is not a plain name";
            return std::nullopt;
        }
    }
    if (model.kind == ModelKind::dictation && model.languages.empty()) {
        problem = model.id + ": a dictation model names no language";
        return std::nullopt;
    }
    std::vector<QJsonObject> parts{object};
    for (const QJsonValue& also : object.value(QLatin1String("also")).toArray()) {
        parts.push_back(also.toObject());
    }
    for (const QJsonObject& partObject : parts) {
        std::string partProblem;
        auto part = readPart(partObject, partProblem);
        if (!part) {
            problem = model.id + ": " + partProblem;
            return std::nullopt;
        }
        model.parts.push_back(std::move(*part));
    }
    model.files = strings(object.value(QLatin1String("files")));
    if (model.files.empty()) {
        problem = model.id + ": it lists no files";
        return std::nullopt;
    }
    for (const std::string& file : model.files) {
        if (!plainPath(file)) {
            problem = model.id + ": a file is not a relative path inside the model";
            return std::nullopt;
        }
    }
    const auto approximate = sizeValue(object, "approximate_size");
    model.approximateSize = approximate.value_or(0);
    model.licence = object.value(QLatin1String("licence")).toString().toStdString();
    model.title = byLanguage(object.value(QLatin1String("title")));
    model.description = byLanguage(object.value(QLatin1String("description")));
    return model;
}

}  // namespace

Outcome<std::vector<CatalogueModel>> readCatalogue(const std::filesystem::path& file) {
    const std::string name = file.string();
    QFile input(QString::fromStdString(name));
    if (!input.open(QIODevice::ReadOnly)) {
        return Failure{badCatalogue, name + ": " + input.errorString().toStdString()};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(input.read(16 << 20), &error);
    if (document.isNull()) {
        return Failure{badCatalogue, name + ": not JSON: " + error.errorString().toStdString()};
    }
    const QJsonValue list = document.object().value(QLatin1String("models"));
    if (!list.isArray()) {
        return Failure{badCatalogue, name + ": no \"models\" list"};
    }
    std::vector<CatalogueModel> catalogue;
    std::set<std::string> ids;
    for (const QJsonValue& entry : list.toArray()) {
        std::string problem;
        auto model = readModel(entry.toObject(), problem);
        if (!model) {
            return Failure{badCatalogue, name + ": " + problem};
        }
        if (!ids.insert(model->id).second) {
            return Failure{badCatalogue, name + ": " + model->id + " is listed twice"};
        }
        catalogue.push_back(std::move(*model));
    }
    return catalogue;
}

std::string titleOf(const CatalogueModel& model, const std::string& language) {
    for (const std::string& wanted : {language, std::string("en")}) {
        const auto found = model.title.find(wanted);
        if (found != model.title.end() && !found->second.empty()) {
            return found->second;
        }
    }
    return model.id;
}

std::uint64_t downloadSize(const CatalogueModel& model) {
    std::uint64_t total = 0;
    for (const ModelPart& part : model.parts) {
        if (part.size == 0) {
            return model.approximateSize;
        }
        total += part.size;
    }
    return total;
}

const CatalogueModel* findModel(const std::vector<CatalogueModel>& catalogue,
                                const std::string& id) {
    for (const CatalogueModel& model : catalogue) {
        if (model.id == id) {
            return &model;
        }
    }
    return nullptr;
}

}  // namespace lumoset::models
