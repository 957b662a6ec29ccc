#include "uApplication.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMessageLogContext>
#include <QSize>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tessaro {

namespace {

constexpr const char* kUseTheCommandLine = "; use tessaro-cli in a terminal.";
// The sizes drawn from the icon at build time.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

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

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    std::unique_lock lock(HeldMutex);
    if (type != QtFatalMsg) {
        Held.push_back(THeldMessage{type, context.file, context.line, context.function, context.category, text});
        return;
    }
    // Qt gives up on the display: its last warning says why ("could not
    // connect to display :1"), the fatal text itself spans several lines.
    QString reason = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    for (auto message = Held.rbegin(); message != Held.rend(); ++message) {
        if (message->Type == QtWarningMsg || message->Type == QtCriticalMsg) {
            reason = message->Text.section(QLatin1Char('\n'), 0, 0).trimmed();
            break;
        }
    }
    std::fprintf(stderr, "tessaro: needs a graphical session (%s)%s\n", reason.toLocal8Bit().constData(),
                 kUseTheCommandLine);
    std::fflush(stderr);
    // Qt would abort once this returns; nothing of the program has started yet.
    std::_Exit(EXIT_FAILURE);
}

} // namespace

QString MissingSessionLine(const std::function<QString(const char* name)>& getEnvironment)
{
    // A platform asked for by name (offscreen, vnc, ...) needs no session.
    if (!getEnvironment("QT_QPA_PLATFORM").isEmpty() || !getEnvironment("WAYLAND_DISPLAY").isEmpty()
        || !getEnvironment("DISPLAY").isEmpty()) {
        return {};
    }
    return QStringLiteral("tessaro: needs a graphical session, and DISPLAY and WAYLAND_DISPLAY are both unset")
        + QLatin1String(kUseTheCommandLine);
}

TGuardedStart::TGuardedStart()
{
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
    // Sizes given, so nothing is read before a window asks for a picture.
    QIcon icon;
    for (const int size : kIconSizes) {
        icon.addFile(QStringLiteral(":/icons/%1/%2.png").arg(size).arg(QLatin1String(kDesktopId)), QSize(size, size));
    }
    QGuiApplication::setWindowIcon(icon);
}

} // namespace tessaro
