// Device names from the device tree: a USB serial adapter whose maker and product strings are any
// bytes, mapped to a COM number the fuzzer chooses. Discovery lists it once, under a name that
// fits its buffer, holds no control characters and ends with " (COMn)"; the Port Setting dialog
// preselects it for that number and reads the same number back out of the name.
#include "fuzz/FuzzInput.h"
#include "ports/CPortSetting.h"
#include "ports/DiscoveryConstants.h"
#include "ports/LinuxVersionSource.h"
#include "ports/ListSerialPorts.h"
#include "ports/PortSettingsHolder.h"
#include "ports/SysfsPortEnumerator.h"
#include "serial/PortMap.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A folder standing in for /sys, /dev and the links folder, holding one USB serial adapter.
class DeviceTree {
public:
    DeviceTree()
    {
        const QString usb = Device("usb1/1-1", "usb", "usb");
        Write(usb + "/idVendor", "0403\n");
        Device("usb1/1-1/1-1:1.0", "usb", "ftdi_sio");
        const QString port = Device("usb1/1-1/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
        QDir().mkpath(Path("sys/class/tty/ttyUSB0"));
        Write("sys/class/tty/ttyUSB0/dev", "188:0\n");
        QFile::link(Path(port), Path("sys/class/tty/ttyUSB0/device"));
        QDir().mkpath(Path("dev"));
        Write("dev/ttyUSB0", {});
        QDir().mkpath(LinksDir());
    }

    QString Path(const QString& relative) const { return m_dir.filePath(relative); }
    QString LinksDir() const { return Path("ports"); }

    // The adapter's strings as the kernel shows them (a line end after the text); a null string
    // leaves the attribute out.
    void SetStrings(const QByteArray& manufacturer, const QByteArray& product) const
    {
        SetAttribute("manufacturer", manufacturer);
        SetAttribute("product", product);
    }
    // The adapter becomes COM n through a comN link, the only link.
    void MapTo(int comNumber) const
    {
        QDir links(LinksDir());
        for (const QString& name : links.entryList(QDir::System | QDir::Files))
            links.remove(name);
        QFile::link(Path("dev/ttyUSB0"), links.filePath(QStringLiteral("com%1").arg(comNumber)));
    }

    QList<SSerInfo> Discover() const
    {
        LinuxVersionSource version;
        SysfsPortEnumerator enumerator(Path("sys/class/tty"), Path("dev"), LinksDir());
        QList<SSerInfo> ports;
        ListSerialPorts(ports, {&version, &enumerator, nullptr});
        return ports;
    }

private:
    QString Device(const QString& relative, const QString& bus, const QString& driver) const
    {
        const QString dir = "sys/devices/pci0000:00/0000:00:14.0/" + relative;
        const QString driverDir = QStringLiteral("sys/bus/%1/drivers/%2").arg(bus, driver);
        QDir().mkpath(Path(dir));
        QDir().mkpath(Path(driverDir));
        QFile::link(Path("sys/bus/" + bus), Path(dir + "/subsystem"));
        QFile::link(Path(driverDir), Path(dir + "/driver"));
        return dir;
    }
    void Write(const QString& relative, const QByteArray& content) const
    {
        QFile file(Path(relative));
        fuzz::Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate),
                    "the fixture cannot be written");
        file.write(content);
    }
    void SetAttribute(const char* name, const QByteArray& text) const
    {
        const QString relative =
            QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/") + QLatin1String(name);
        if (text.isNull())
            QFile::remove(Path(relative));
        else
            Write(relative, text + '\n');
    }

    QTemporaryDir m_dir;
};

// The Port Setting dialog with its initialisation callable again, so one dialog serves every
// input.
class PortSettingDialog : public CPortSetting {
public:
    using CPortSetting::CPortSetting;
    void Initialize() { OnInitDialog(); }
};

// Keeps the settings the dialog reads when it opens and writes on Setting, as the main window
// does; the dialog needs nothing else of it.
struct SettingsHolder : PortSettingsHolder {
    PortSettings settings;
    PortSettings& HeldPortSettings() override { return settings; }
};

struct Fixture {
    DeviceTree tree;
    SettingsHolder main;
    PortSettingDialog dialog;
    QList<SSerInfo> listed;
    QStringList messages;

    Fixture()
    {
        dialog.m_pMainDlg = &main;
        dialog.SetDiscovery([this](QList<SSerInfo>& ports) { ports = listed; });
        dialog.SetMessageBox([this](QWidget*, const QString& text) { messages << text; });
    }
};

// Both live until the process ends and are never destroyed: libFuzzer ends the process from
// outside main, where Qt's own globals may already be gone.
QApplication* g_app = nullptr;
Fixture* g_fixture = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_app = new QApplication(*argc, *argv);
    g_fixture = new Fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fixture& f = *g_fixture;
    fuzz::Input input(data, size);
    const int comNumber = 1 + input.Word() % PortMap::kMaxComNumber;
    const std::uint8_t present = input.Byte(); // bit 0: a maker string, bit 1: a product string
    QByteArray manufacturer = input.Counted();
    QByteArray product = input.Rest();
    if (!(present & 1))
        manufacturer = QByteArray();
    if (!(present & 2))
        product = QByteArray();
    const QByteArray detail = manufacturer + "|" + product;

    f.tree.SetStrings(manufacturer, product);
    f.tree.MapTo(comNumber);
    f.listed = f.tree.Discover();

    fuzz::Check(f.listed.size() == 1, "the adapter is not listed once", detail);
    const SSerInfo& port = f.listed.first();
    const QString suffix = QStringLiteral(" (COM%1)").arg(comNumber);
    fuzz::Check(port.friendlyName.endsWith(suffix), "the name does not end with its COM number",
                port.friendlyName.toUtf8());
    fuzz::Check(port.friendlyName.toUtf8().size() < discovery::kPropertyBytes &&
                    port.description.toUtf8().size() < discovery::kPropertyBytes,
                "a name does not fit its buffer", port.friendlyName.toUtf8());
    for (const QString& text : {port.friendlyName, port.description})
        for (const QChar c : text)
            fuzz::Check(c.category() != QChar::Other_Control, "a name holds a control character",
                        text.toUtf8());

    // The dialog preselects the port for the stored number and Setting stores the same number.
    PortSettings stored;
    stored.port = comNumber - 1;
    f.main.settings = stored;
    f.messages.clear();
    f.dialog.Initialize();
    f.main.settings.port = -1;
    f.dialog.OnSetting();
    fuzz::Check(f.messages.isEmpty(), "Setting refused the discovered port",
                port.friendlyName.toUtf8());
    fuzz::Check(f.main.settings.port == comNumber - 1,
                "the COM number read from the name is not the one given",
                port.friendlyName.toUtf8());
    return 0;
}
