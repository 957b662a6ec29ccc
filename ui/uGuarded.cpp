#include "uGuarded.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace tessaro {

QString UnexpectedErrorText()
{
    return QCoreApplication::translate("tessaro", "An unexpected error occurred.");
}

void ShowErrorBoxLater(QWidget* widget, const QString& text)
{
    // Only the user-interface thread shows boxes, so no lock guards this.
    static QSet<QString> pending;
    if (pending.contains(text)) {
        return;
    }
    pending.insert(text);
    QPointer<QWidget> owner = widget != nullptr ? widget->window() : nullptr;
    // Bound to the application rather than the window, so the text is always
    // released again, also when the window goes first.
    QTimer::singleShot(0, QCoreApplication::instance(), [owner, text] {
        QMessageBox::critical(owner, owner != nullptr ? owner->windowTitle() : QString(), text);
        pending.remove(text);
    });
}

} // namespace tessaro
