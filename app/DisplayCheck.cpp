#include "app/DisplayCheck.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace {

// What to do instead: a desktop session or a virtual display for the window, the command line
// without either.
constexpr char kHowToRun[] =
    "start the window (--demo too) in a desktop session or under xvfb-run, or use the command "
    "line, which needs no display (orbex-util --help)";

// The platform Qt is asked for, or empty for its default (X11 on Linux).
QByteArray AskedPlatform()
{
    const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    return platforms.split(';').constFirst().split(':').constFirst().trimmed();
}

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

std::mutex g_mutex;
QtMessageHandler g_previous = nullptr; // guarded by g_mutex, as the two below
QList<HeldMessage> g_held;
int g_exitStatus = 1;

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // The platform could not start: Qt would abort. Its messages say more than a user can
        // act on; one line says what to do.
        std::fprintf(stderr, "orbex-util: %s\n", qPrintable(DisplayCheck::UnreachableLine()));
        std::fflush(stderr);
        int status = 1;
        {
            const std::scoped_lock lock(g_mutex);
            status = g_exitStatus;
        }
        // Nothing of the program's own is held yet; Qt's half-made objects are left alone.
        ::_exit(status);
    }
    const std::scoped_lock lock(g_mutex);
    g_held.append({type, QByteArray(context.category ? context.category : "default"), text});
}

} // namespace

QString DisplayCheck::MissingLine()
{
    const QByteArray platform = AskedPlatform();
    const bool x11 = !qgetenv("DISPLAY").isEmpty();
    const bool wayland = !qgetenv("WAYLAND_DISPLAY").isEmpty();
    // Other platforms (offscreen, vnc, eglfs, linuxfb) need no display server.
    if (!platform.isEmpty() && platform != "xcb" && !platform.startsWith("wayland"))
        return {};
    if (platform == "xcb" ? x11 : platform.isEmpty() ? x11 || wayland : wayland)
        return {};
    if (platform == "xcb")
        return QStringLiteral("no display for the window: QT_QPA_PLATFORM asks for X11 and "
                              "DISPLAY is not set; %1")
            .arg(QLatin1String(kHowToRun));
    if (!platform.isEmpty())
        return QStringLiteral("no display for the window: QT_QPA_PLATFORM asks for Wayland and "
                              "WAYLAND_DISPLAY is not set; %1")
            .arg(QLatin1String(kHowToRun));
    return QStringLiteral(
               "no display for the window: neither DISPLAY nor WAYLAND_DISPLAY is set; %1")
        .arg(QLatin1String(kHowToRun));
}

QString DisplayCheck::UnreachableLine()
{
    const QByteArray platform = AskedPlatform();
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    QString what;
    if (!platform.isEmpty() && platform != "xcb" && !platform.startsWith("wayland"))
        what = QStringLiteral("the platform \"%1\" (QT_QPA_PLATFORM) cannot start")
                   .arg(QString::fromLocal8Bit(platform));
    else if (platform.startsWith("wayland") || (x11.isEmpty() && !wayland.isEmpty()))
        what = QStringLiteral("the display \"%1\" (WAYLAND_DISPLAY) cannot be opened")
                   .arg(QString::fromLocal8Bit(wayland));
    else
        what = QStringLiteral("the display \"%1\" (DISPLAY) cannot be opened")
                   .arg(QString::fromLocal8Bit(x11));
    return QStringLiteral("no display for the window: %1; %2").arg(what, QLatin1String(kHowToRun));
}

DisplayCheck::DisplayCheck(int exitStatus)
{
    const std::scoped_lock lock(g_mutex);
    g_exitStatus = exitStatus;
    g_held.clear();
    g_previous = qInstallMessageHandler(HoldOrEnd);
}

DisplayCheck::~DisplayCheck()
{
    QList<HeldMessage> held;
    QtMessageHandler previous = nullptr;
    {
        const std::scoped_lock lock(g_mutex);
        previous = g_previous;
        held.swap(g_held);
    }
    qInstallMessageHandler(previous);
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        previous(message.type, context, message.text);
    }
}
