#include "app/widgets/feature_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QStyle>
#include <QStyleFactory>

#include "app/widgets/form_geometry.h"

namespace lumoset {

FeatureWindow::FeatureWindow(QWidget* owner, const QString& caption, int width, int height)
    : QWidget(owner, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    setOuterGeometry(*this, 50, 50, width, height);
}

// A second close that arrives while the closing steps wait (they may speak in a nested event
// loop) is left to the first one, which closes the window.
void FeatureWindow::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->ignore();
        return;
    }
    closing_ = true;
    beforeClose();
    if (QWidget* owner = parentWidget()) {
        owner->show();
    }
    event->accept();
}

void useThemedDrawing() {
    if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
}

}  // namespace lumoset
