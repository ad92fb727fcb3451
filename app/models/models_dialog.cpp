#include "app/models/models_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/globals.h"
#include "app/widgets/form_geometry.h"
#include "app/widgets/qt_text.h"
#include "speech/model_check.h"

namespace lumoset {

namespace {

enum Column { nameColumn, useColumn, languageColumn, sizeColumn, licenceColumn, stateColumn };

QString u8(const std::string& text) {
    return QString::fromStdString(text);
}

QString textIn(const std::map<std::string, std::string>& texts) {
    for (const char* language : {"zh", "en"}) {
        const auto found = texts.find(language);
        if (found != texts.end() && !found->second.empty()) {
            return u8(found->second);
        }
    }
    return {};
}

QString languageCaption(const std::string& name) {
    static const std::map<std::string, QString> captions{
        {"zh_cn", QStringLiteral("普通话")},
        {"zh_cn-cantonese", QStringLiteral("粤语")},
        {"en_us", QStringLiteral("English")}};
    const auto found = captions.find(name);
    return found != captions.end() ? found->second : u8(name);
}

QString languagesOf(const models::CatalogueModel& model) {
    if (model.kind == models::ModelKind::voice) {
        return QStringLiteral("普通话（发音人）");
    }
    QStringList names;
    for (const std::string& language : model.languages) {
        names << languageCaption(language);
    }
    return names.join(QStringLiteral("、"));
}

QString durationText(double seconds) {
    const long long whole = static_cast<long long>(seconds + 0.5);
    return whole >= 60 ? QStringLiteral("%1分%2秒").arg(whole / 60).arg(whole % 60)
                       : QStringLiteral("%1秒").arg(whole);
}

}  // namespace

QString megabytesText(std::uint64_t bytes) {
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1e6, 0, 'f', 1);
}

ModelsDialog::ModelsDialog(QWidget* owner, bool voices) : QDialog(owner) {
    setObjectName(QStringLiteral("ModelsDialog"));
    setWindowTitle(QStringLiteral("模型"));
    setModal(true);
    列表1 = nameControl(new QTableWidget(this), "列表1");
    列表1->setColumnCount(6);
    列表1->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("用途"),
                                      QStringLiteral("语言"), QStringLiteral("大小"),
                                      QStringLiteral("许可"), QStringLiteral("状态")});
    列表1->setSelectionBehavior(QAbstractItemView::SelectRows);
    列表1->setSelectionMode(QAbstractItemView::SingleSelection);
    列表1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    列表1->verticalHeader()->hide();
    列表1->horizontalHeader()->setStretchLastSection(true);
    按钮_下载 = nameControl(new QPushButton(QStringLiteral("下载"), this), "按钮_下载");
    按钮_删除 = nameControl(new QPushButton(QStringLiteral("删除"), this), "按钮_删除");
    按钮_取消 = nameControl(new QPushButton(QStringLiteral("取消"), this), "按钮_取消");
    按钮_关闭 = nameControl(new QPushButton(QStringLiteral("关闭"), this), "按钮_关闭");
    进度条1 = nameControl(new QProgressBar(this), "进度条1");
    进度条1->setRange(0, 1000);
    进度条1->setValue(0);
    进度条1->setTextVisible(false);
    标签_进度 = nameControl(new QLabel(this), "标签_进度");
    标签_进度->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {按钮_下载, 按钮_删除, 按钮_取消}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    buttons->addWidget(按钮_关闭);
    auto* rows = new QVBoxLayout(this);
    rows->addWidget(列表1, 1);
    rows->addWidget(进度条1);
    rows->addWidget(标签_进度);
    rows->addLayout(buttons);

    const Outcome<std::vector<models::CatalogueModel>> read =
        models::readCatalogue(programSettings().modelCatalogue);
    if (read) {
        catalogue_ = read.value();
        std::stable_partition(catalogue_.begin(), catalogue_.end(), [voices](const auto& model) {
            return (model.kind == models::ModelKind::voice) == voices;
        });
    } else {
        标签_进度->setText(QStringLiteral("无法读取模型目录：%1").arg(u8(read.failure().message)));
    }
    fill();
    connect(列表1, &QTableWidget::itemSelectionChanged, this, &ModelsDialog::updateButtons);
    connect(按钮_下载, &QPushButton::clicked, this, &ModelsDialog::download);
    connect(按钮_删除, &QPushButton::clicked, this, &ModelsDialog::remove);
    connect(按钮_取消, &QPushButton::clicked, this, &ModelsDialog::cancel);
    connect(按钮_关闭, &QPushButton::clicked, this, &ModelsDialog::reject);
    if (!catalogue_.empty()) {
        列表1->selectRow(0);
    }
    updateButtons();
    resize(formPixels(780), formPixels(320));
}

ModelsDialog::~ModelsDialog() {
    cancelled_ = true;
    worker_.finish();
}

void ModelsDialog::fill() {
    const std::filesystem::path folder = programSettings().speech.models;
    列表1->setRowCount(static_cast<int>(catalogue_.size()));
    for (int row = 0; row < static_cast<int>(catalogue_.size()); ++row) {
        const models::CatalogueModel& model = catalogue_[static_cast<std::size_t>(row)];
        const std::uint64_t size = models::downloadSize(model);
        bool exact = true;
        for (const models::ModelPart& part : model.parts) {
            exact = exact && part.size != 0;
        }
        const QString texts[] = {
            u8(models::titleOf(model, "zh")),
            textIn(model.description),
            languagesOf(model),
            size == 0 ? QStringLiteral("未知")
                      : (exact ? QString() : QStringLiteral("约 ")) + megabytesText(size),
            u8(model.licence),
            models::isInstalled(model, folder) ? QStringLiteral("已安装")
                                               : QStringLiteral("未安装"),
        };
        for (int column = 0; column < 6; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            // The name's tooltip names the model's id too, which the command line takes.
            item->setToolTip(column == nameColumn ? u8(model.id) : texts[column]);
            item->setData(Qt::UserRole, u8(model.id));
            列表1->setItem(row, column, item);
        }
    }
    列表1->resizeColumnsToContents();
    // Long names and uses are cut; their tooltips hold them whole.
    列表1->setTextElideMode(Qt::ElideRight);
    for (const auto& [column, most] :
         {std::pair{nameColumn, 200}, std::pair{useColumn, 150}, std::pair{languageColumn, 140},
          std::pair{licenceColumn, 110}}) {
        列表1->setColumnWidth(column, std::min(列表1->columnWidth(column), formPixels(most)));
    }
}

const models::CatalogueModel* ModelsDialog::selected() const {
    const int row = 列表1->currentRow();
    return row >= 0 && row < static_cast<int>(catalogue_.size())
               ? &catalogue_[static_cast<std::size_t>(row)]
               : nullptr;
}

void ModelsDialog::updateButtons() {
    const models::CatalogueModel* model = selected();
    const bool installed =
        model != nullptr && models::isInstalled(*model, programSettings().speech.models);
    按钮_下载->setEnabled(model != nullptr && !busy() && !installed);
    按钮_删除->setEnabled(model != nullptr && !busy() && installed);
    按钮_取消->setEnabled(busy());
    列表1->setEnabled(!busy());
}

void ModelsDialog::download() {
    const models::CatalogueModel* model = selected();
    if (model == nullptr || busy()) {
        return;
    }
    cancelled_ = false;
    进度条1->setValue(0);
    标签_进度->setText(QStringLiteral("正在连接…"));
    clock_.start();
    models::InstallOptions options;
    options.modelsFolder = programSettings().speech.models;
    options.check = [](const std::filesystem::path& folder, models::ModelKind kind) {
        return checkSpeechModel(folder, kind == models::ModelKind::voice);
    };
    options.cancelled = &cancelled_;
    options.progress = [this](const models::InstallProgress& progress) {
        runOnUiThread(QPointer<QObject>(this), [this, &progress] { showProgress(progress); });
    };
    const models::CatalogueModel chosen = *model;
    worker_.finish();  // the last download's thread, which has said its end already
    installing_ = true;
    worker_.start([this, chosen, options] {
        const Outcome<bool> done = models::installModel(chosen, options);
        const QString message = done ? QString() : u8(done.failure().message);
        const bool cancelled = !done && done.failure().code == models::installCancelled;
        runOnUiThread(QPointer<QObject>(this), [&] {
            finish(u8(chosen.id), done.ok(),
                   cancelled ? QStringLiteral("已取消，没有留下任何文件。") : message);
        });
    });
    updateButtons();
}

void ModelsDialog::showProgress(const models::InstallProgress& progress) {
    if (!busy()) {
        return;
    }
    switch (progress.stage) {
        case models::InstallStage::downloading: {
            const double seconds = std::max(clock_.elapsed(), qint64{1}) / 1000.0;
            const double speed = static_cast<double>(progress.done) / seconds;
            QString text = megabytesText(progress.done);
            if (progress.total != 0) {
                进度条1->setValue(static_cast<int>(1000.0 * static_cast<double>(progress.done) /
                                                   static_cast<double>(progress.total)));
                text += QStringLiteral(" / ") + megabytesText(progress.total);
            }
            text += QStringLiteral("，%1/秒").arg(megabytesText(static_cast<std::uint64_t>(speed)));
            if (progress.total > progress.done && speed > 0) {
                text += QStringLiteral("，剩余 ") +
                        durationText(static_cast<double>(progress.total - progress.done) / speed);
            }
            标签_进度->setText(text);
            break;
        }
        case models::InstallStage::checking:
            标签_进度->setText(QStringLiteral("正在校验下载的文件…"));
            break;
        case models::InstallStage::unpacking:
            进度条1->setValue(1000);
            标签_进度->setText(QStringLiteral("正在解压并检查模型…"));
            break;
        case models::InstallStage::placing:
            标签_进度->setText(QStringLiteral("正在安装…"));
            break;
    }
}

void ModelsDialog::finish(const QString& id, bool ok, const QString& message) {
    installing_ = false;
    fill();
    if (ok) {
        进度条1->setValue(1000);
        标签_进度->setText(QStringLiteral("已安装：%1").arg(id));
        emit modelsChanged(id);
    } else {
        进度条1->setValue(0);
        标签_进度->setText(QStringLiteral("未安装：%1").arg(message));
    }
    updateButtons();
}

void ModelsDialog::cancel() {
    if (busy()) {
        cancelled_ = true;
        标签_进度->setText(QStringLiteral("正在取消…"));
    }
}

void ModelsDialog::remove() {
    const models::CatalogueModel* model = selected();
    if (model == nullptr || busy()) {
        return;
    }
    const QString title = u8(models::titleOf(*model, "zh"));
    QMessageBox question(QMessageBox::Question, QStringLiteral("删除模型"),
                         QStringLiteral("删除“%1”？删除后需要重新下载才能使用。").arg(title),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes) {
        return;
    }
    const Outcome<bool> removed = models::removeModel(*model, programSettings().speech.models);
    const QString id = u8(model->id);
    fill();
    标签_进度->setText(removed ? QStringLiteral("已删除：%1").arg(title)
                               : QStringLiteral("未删除：%1").arg(u8(removed.failure().message)));
    if (removed) {
        emit modelsChanged(id);
    }
    updateButtons();
}

// Closing while a download is at work cancels it and waits for it to clean up.
void ModelsDialog::reject() {
    if (busy()) {
        cancelled_ = true;
        worker_.finish();
    }
    QDialog::reject();
}

}  // namespace lumoset
