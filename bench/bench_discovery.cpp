// How long one discovery takes on a device tree of 200 serial devices (and the placeholders and
// virtual consoles real machines have), made in a temporary folder; run by hand:
//   build/bench/bench_discovery [rounds]
#include "ports/LinuxVersionSource.h"
#include "ports/ListSerialPorts.h"
#include "ports/SysfsPortEnumerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class Tree {
public:
    explicit Tree(const QString& root) : m_root(root) {}

    void Write(const QString& relative, const QByteArray& content) const
    {
        const QString path = m_root + '/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }
    void Link(const QString& relative, const QString& target) const
    {
        const QString path = m_root + '/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile::link(target, path);
    }
    QString Device(const QString& relative, const QString& bus, const QString& driver) const
    {
        const QString dir = "sys/devices/" + relative;
        QDir().mkpath(m_root + '/' + dir);
        QDir().mkpath(m_root + "/sys/bus/" + bus + "/drivers/" + driver);
        Link(dir + "/subsystem", m_root + "/sys/bus/" + bus);
        Link(dir + "/driver", m_root + "/sys/bus/" + bus + "/drivers/" + driver);
        return dir;
    }
    void Tty(const QString& name, const QString& deviceDir) const
    {
        QDir().mkpath(m_root + "/sys/class/tty/" + name);
        Write("sys/class/tty/" + name + "/dev", "4:64\n");
        if (!deviceDir.isEmpty())
            Link("sys/class/tty/" + name + "/device", m_root + '/' + deviceDir);
    }
    void Usb(const QString& tty, int index, const QString& ifaceDriver, bool usbSerialPort) const
    {
        const QString usb =
            Device(QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-%1").arg(index), "usb", "usb");
        Write(usb + "/idVendor", "0403\n");
        Write(usb + "/manufacturer", "FTDI\n");
        Write(usb + "/product", "FT232R USB UART\n");
        QString dev =
            Device(usb.mid(12) + QStringLiteral("/1-%1:1.0").arg(index), "usb", ifaceDriver);
        if (usbSerialPort)
            dev = Device(dev.mid(12) + '/' + tty, "usb-serial", ifaceDriver);
        Tty(tty, dev);
    }
    void Uart(const QString& tty, const QString& driver, int type) const
    {
        const QString dev = Device("platform/" + driver + "." + tty, "platform", driver);
        Tty(tty, dev);
        Write("sys/class/tty/" + tty + "/type", QByteArray::number(type) + '\n');
    }

private:
    QString m_root;
};

// 200 serial devices of every kind (195 in the tty class, 5 mapped by comN links), 8 placeholder
// UARTs and 64 virtual consoles that are passed over.
void Build(const QString& root)
{
    const Tree tree(root);
    QDir().mkpath(root + "/dev");
    QDir().mkpath(root + "/ports");
    for (int k = 0; k < 64; ++k)
        tree.Tty(QStringLiteral("tty%1").arg(k), {});
    for (int k = 0; k < 32; ++k) {
        tree.Uart(QStringLiteral("ttyS%1").arg(k), "serial8250", k % 4 == 3 ? 0 : 4);
        tree.Usb(QStringLiteral("ttyUSB%1").arg(k), k, "ftdi_sio", true);
        tree.Usb(QStringLiteral("ttyACM%1").arg(k), 100 + k, "cdc_acm", false);
        tree.Uart(QStringLiteral("ttyAMA%1").arg(k), "uart-pl011", 1);
        tree.Tty(QStringLiteral("rfcomm%1").arg(k), {});
        tree.Uart(QStringLiteral("ttyTHS%1").arg(k), "tegra-uart", 1);
    }
    for (int k = 0; k < 11; ++k)
        tree.Uart(QStringLiteral("ttySC%1").arg(k), "sc16is7xx", 1);
    for (int n = 240; n < 245; ++n) {
        tree.Write(QStringLiteral("dev/pts%1").arg(n), {});
        tree.Link(QStringLiteral("ports/com%1").arg(n), root + QStringLiteral("/dev/pts%1").arg(n));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    Build(dir.path());

    LinuxVersionSource version;
    SysfsPortEnumerator enumerator(dir.path() + "/sys/class/tty", dir.path() + "/dev",
                                   dir.path() + "/ports");
    std::vector<double> ms;
    qsizetype listed = 0;
    for (int i = 0; i < rounds; ++i) {
        QList<SSerInfo> ports;
        QElapsedTimer timer;
        timer.start();
        ListSerialPorts(ports, {&version, &enumerator, nullptr});
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        listed = ports.size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("discovery of %lld ports (%d rounds): min %.2f ms, median %.2f ms, max %.2f ms\n",
                static_cast<long long>(listed), rounds, ms.front(), ms[ms.size() / 2], ms.back());
    return 0;
}
