#pragma once

// What every start probe of bench_ui_main shares: one byte on standard output
// once the window has shown its first frame. Qt Widgets only, so that the bare
// form's probe links nothing of the program.
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

namespace tessaro::bench {

// The first expose paints the widgets and flushes them before the event loop
// runs the queued report. The probe ends right after it: what a count of
// instructions sees is the start alone, without the teardown.
class TFirstFrameProbe : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !Reported_) {
            Reported_ = true;
            QMetaObject::invokeMethod(
                this,
                [] {
                    const char ready = '!';
                    // A byte that cannot be sent makes the run fail rather than hang.
                    ::_exit(::write(STDOUT_FILENO, &ready, 1) == 1 ? 0 : 1);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool Reported_ = false;
};

inline int ShowUntilFirstFrame(QWidget& window)
{
    TFirstFrameProbe probe;
    window.winId(); // creates the native window so that its expose can be watched
    window.windowHandle()->installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}

} // namespace tessaro::bench
