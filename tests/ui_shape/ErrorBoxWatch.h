#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace tessaro {

// What a standard error box showed.
struct TErrorBox {
    QString Title;
    QString Text;
};

// Runs action, then waits up to a second for a modal box with icon, closes it
// and reports what it showed; none when no box came up.
inline std::optional<TErrorBox> BoxAfter(QMessageBox::Icon icon, const std::function<void()>& action)
{
    std::optional<TErrorBox> shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->icon() == icon) {
            shown = TErrorBox{box->windowTitle(), box->text()};
            box->accept();
        }
    });
    poll.start(5);
    action();
    QElapsedTimer waited;
    waited.start();
    while (!shown && waited.elapsed() < 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return shown;
}

// The standard error box after action.
inline std::optional<TErrorBox> ErrorBoxAfter(const std::function<void()>& action)
{
    return BoxAfter(QMessageBox::Critical, action);
}

} // namespace tessaro
