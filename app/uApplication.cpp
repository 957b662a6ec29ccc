#include "uApplication.h"

#include "uTranslations.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QMessageLogContext>
#include <QPainter>
#include <QPixmap>
#include <QSize>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace tessaro {

namespace {

// The sizes the build draws the icon at, smallest first.
constexpr int kIconSizes[] = {TESSARO_ICON_SIZES};

struct THeldMessage {
    QtMsgType Type;
    QByteArray File;
    int Line;
    QByteArray Function;
    QByteArray Category;
    QString Text;
};

// The start's messages: Qt may log from its own threads too.
std::mutex HeldMutex;
std::vector<THeldMessage> Held;
QtMessageHandler PreviousHandler = nullptr;
const TTranslations* StartTranslations = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    std::unique_lock lock(HeldMutex);
    if (type != QtFatalMsg) {
        Held.push_back(THeldMessage{type, context.file, context.line, context.function, context.category, text});
        return;
    }
    // Qt gives up on the display: the platform layer's first warning says
    // why ("could not connect to display :1"), the fatal text itself spans
    // several lines. From Qt 6.5 on a hint about xcb-cursor follows every
    // failed xcb start whatever its cause, and a warning about the locale
    // may come last, so neither is taken for the reason.
    const auto warning = [](const THeldMessage& message) {
        return message.Type == QtWarningMsg || message.Type == QtCriticalMsg;
    };
    auto chosen = std::find_if(Held.begin(), Held.end(), [&warning](const THeldMessage& message) {
        return warning(message) && message.Category.startsWith("qt.qpa.");
    });
    if (chosen == Held.end()) {
        const auto last = std::find_if(Held.rbegin(), Held.rend(), warning);
        chosen = last == Held.rend() ? Held.end() : std::prev(last.base());
    }
    const QString reason = chosen != Held.end() ? chosen->Text.section(QLatin1Char('\n'), 0, 0).trimmed()
                                                : text.section(QLatin1Char('\n'), 0, 0).trimmed();
    const QString line = StartTranslations->Translate(
        "tessaro",
        QT_TRANSLATE_NOOP("tessaro", "tessaro: needs a graphical session (%1); use tessaro-cli in a terminal."));
    std::fprintf(stderr, "%s\n", line.arg(reason).toLocal8Bit().constData());
    std::fflush(stderr);
    // Qt would abort once this returns; nothing of the program has started yet.
    std::_Exit(EXIT_FAILURE);
}

// The icon's raster sizes, each read from the resources only when a picture
// of about that size is first asked for. QIcon::addFile would open an image
// reader per file at once, which scans Qt's image plugins at start-up.
class TIconRenderings : public QIconEngine {
public:
    QIconEngine* clone() const override { return new TIconRenderings(*this); }
    QString key() const override { return QStringLiteral("TIconRenderings"); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int size : kIconSizes) {
            sizes.push_back(QSize(size, size));
        }
        return sizes;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize wanted = actualSize(size, mode, state);
        if (wanted.isEmpty()) {
            return {};
        }
        QPixmap picture = Rendering(wanted.width());
        if (picture.size() != wanted) {
            picture = picture.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        return picture;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, picture);
    }

private:
    // The smallest rendering at least side pixels wide, else the largest.
    const QPixmap& Rendering(int side)
    {
        int chosen = kIconSizes[std::size(kIconSizes) - 1];
        for (const int size : kIconSizes) {
            if (size >= side) {
                chosen = size;
                break;
            }
        }
        QPixmap& picture = Loaded_[chosen];
        if (picture.isNull()) {
            picture.load(QStringLiteral(":/icons/%1/%2.png").arg(chosen).arg(QLatin1String(kDesktopId)), "PNG");
        }
        return picture;
    }

    std::map<int, QPixmap> Loaded_;
};

// Gives the application its icon once the first window has shown its first
// frame. Under X11 the window's icon property holds every size, each decoded
// from its PNG, which before the first frame cost a tenth of the start-up.
class TIconAfterFirstFrame : public QObject {
public:
    explicit TIconAfterFirstFrame(QCoreApplication& application)
        : QObject(&application)
    {
        application.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window has just been marked exposed; it paints and flushes
        // while this event is delivered.
        if (event->type() == QEvent::Expose && watched->isWindowType() && static_cast<QWindow*>(watched)->isExposed()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Behind everything the first frame queued.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority);
        }
        return false;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User) {
            return QObject::event(event);
        }
        QGuiApplication::setWindowIcon(ApplicationIcon());
        deleteLater();
        return true;
    }
};

} // namespace

QIcon ApplicationIcon()
{
    return QIcon(new TIconRenderings());
}

QString MissingSessionLine(const std::function<QString(const char* name)>& getEnvironment,
                           const TTranslations& translations)
{
#if defined(_WIN32)
    // A Windows program always starts within a desktop session.
    static_cast<void>(getEnvironment);
    static_cast<void>(translations);
    return {};
#else
    // A platform asked for by name (offscreen, vnc, ...) needs no session.
    if (!getEnvironment("QT_QPA_PLATFORM").isEmpty() || !getEnvironment("WAYLAND_DISPLAY").isEmpty()
        || !getEnvironment("DISPLAY").isEmpty()) {
        return {};
    }
    return translations.Translate("tessaro",
                                  QT_TRANSLATE_NOOP("tessaro", "tessaro: needs a graphical session, and DISPLAY and "
                                                               "WAYLAND_DISPLAY are both unset; use tessaro-cli in a "
                                                               "terminal."));
#endif
}

TGuardedStart::TGuardedStart(const TTranslations& translations)
{
    StartTranslations = &translations;
    PreviousHandler = qInstallMessageHandler(HoldMessage);
}

TGuardedStart::~TGuardedStart()
{
    qInstallMessageHandler(PreviousHandler);
    std::vector<THeldMessage> held;
    {
        std::unique_lock lock(HeldMutex);
        held.swap(Held);
    }
    for (const THeldMessage& message : held) {
        const QMessageLogContext context(message.File.constData(), message.Line, message.Function.constData(),
                                         message.Category.constData());
        qt_message_output(message.Type, context, message.Text);
    }
}

void SetUpApplication()
{
    QGuiApplication::setApplicationName(QStringLiteral("Tessaro"));
    // The Wayland application id and the X11 desktop-file hint; the entry's
    // StartupWMClass matches the X11 window class, the application name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    new TIconAfterFirstFrame(*QCoreApplication::instance()); // owned by the application
}

} // namespace tessaro
