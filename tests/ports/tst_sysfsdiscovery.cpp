// Discovery on Linux against device trees made in the test: which ttys are listed, under what
// names, in what order, and that a damaged tree lists what can be read without failing.
#include "ports/DiscoveryError.h"
#include "ports/LinuxVersionSource.h"
#include "ports/ListSerialPorts.h"
#include "ports/SysfsPortEnumerator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder standing in for /sys, /dev and the links folder, with builders for the kinds of
// device the kernel shows.
class DeviceTree {
public:
    // Each tree lives in its own temporary directory and starts with empty tty class, dev and
    // links folders. These are the three roots handed to SysfsPortEnumerator, so no test ever
    // reads the real /sys or /dev.
    DeviceTree()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("sys/class/tty"));
        QDir(m_dir.path()).mkpath(QStringLiteral("dev"));
        QDir(m_dir.path()).mkpath(QStringLiteral("ports"));
    }

    // Every builder takes paths relative to the temporary root and resolves them here. Link
    // targets are passed already resolved, so they are absolute paths.
    QString Path(const QString& relative) const { return m_dir.filePath(relative); }
    QString ClassDir() const { return Path(QStringLiteral("sys/class/tty")); }
    QString DevDir() const { return Path(QStringLiteral("dev")); }
    QString LinksDir() const { return Path(QStringLiteral("ports")); }

    // Parent folders are created first, so an attribute can be written into a device folder that
    // does not exist yet. A failed QVERIFY only returns from this helper, which is why lists()
    // checks QTest::currentTestFailed after building.
    void Write(const QString& relative, const QByteArray& content) const
    {
        const QString path = Path(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // QFile::link refuses to replace an existing name, so any old entry is removed first. This
    // lets a builder re-point a link, as when several ttys share one device folder.
    void Link(const QString& relative, const QString& target) const
    {
        const QString path = Path(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(path);
        QVERIFY(QFile::link(target, path));
    }
    // A device folder below sys/devices with its bus and, if given, its driver.
    QString Device(const QString& relative, const QString& bus, const QString& driver = {}) const
    {
        QString dir = QStringLiteral("sys/devices/") + relative; // returned, so not const
        // The subsystem link points at sys/bus/<bus>. The optional driver link points at
        // sys/bus/<bus>/drivers/<driver>, and the rows expect that last folder name to become the
        // port's name when no strings exist, e.g. "serial8250". The relative folder is returned so
        // callers can append attribute names or pass it to Tty.
        QDir().mkpath(Path(dir));
        QDir().mkpath(Path(QStringLiteral("sys/bus/") + bus));
        Link(dir + QStringLiteral("/subsystem"), Path(QStringLiteral("sys/bus/") + bus));
        if (!driver.isEmpty()) {
            const QString driverDir = QStringLiteral("sys/bus/%1/drivers/%2").arg(bus, driver);
            QDir().mkpath(Path(driverDir));
            Link(dir + QStringLiteral("/driver"), Path(driverDir));
        }
        return dir;
    }
    // A tty class entry, bound to a device folder unless that is empty.
    void Tty(const QString& name, const QString& deviceDir = {}) const
    {
        // Every tty gets the same dev attribute, so no expectation depends on its content.
        QDir().mkpath(Path(QStringLiteral("sys/class/tty/") + name));
        Write(QStringLiteral("sys/class/tty/%1/dev").arg(name), "4:64\n");
        // Without a device link a tty counts as having no hardware. The "virtual consoles" row
        // expects such a tty to be dropped, while rfcomm ttys and COM links are still listed.
        if (!deviceDir.isEmpty())
            Link(QStringLiteral("sys/class/tty/%1/device").arg(name), Path(deviceDir));
    }
    // An empty regular file stands in for the device node so that links into dev resolve.
    void DevNode(const QString& name) const { Write(QStringLiteral("dev/") + name, {}); }

    // A USB serial adapter: device, interface, usb-serial port, tty.
    void UsbSerial(const QString& tty, const QString& usbPath, const QByteArray& manufacturer,
                   const QByteArray& product, const QString& driver = QStringLiteral("ftdi_sio"))
    {
        // Three nested folders are built: the USB device holding idVendor and the strings, its
        // interface and the usb-serial port. For usbPath "usb1/1-1" the interface is "1-1:1.0" and
        // the port folder is ".../usb1/1-1/1-1:1.0/ttyUSB0". The tty links to the port, two levels
        // below the strings.
        const QString usb = Device(QStringLiteral("pci0000:00/0000:00:14.0/") + usbPath,
                                   QStringLiteral("usb"), QStringLiteral("usb"));
        Write(usb + QStringLiteral("/idVendor"), "0403\n");
        // A null QByteArray leaves the attribute out, while an empty non-null one would write a
        // lone newline. Rows that pass QByteArray() expect the driver name instead of strings.
        if (!manufacturer.isNull())
            Write(usb + QStringLiteral("/manufacturer"), manufacturer + '\n');
        if (!product.isNull())
            Write(usb + QStringLiteral("/product"), product + '\n');
        const QString iface = usbPath.section('/', -1) + QStringLiteral(":1.0");
        Device(QStringLiteral("pci0000:00/0000:00:14.0/%1/%2").arg(usbPath, iface),
               QStringLiteral("usb"), driver);
        const QString port =
            Device(QStringLiteral("pci0000:00/0000:00:14.0/%1/%2/%3").arg(usbPath, iface, tty),
                   QStringLiteral("usb-serial"), driver);
        Tty(tty, port);
    }
    // A CDC-ACM device: the tty belongs straight to the USB interface.
    void Acm(const QString& tty, const QString& usbPath, const QByteArray& manufacturer,
             const QByteArray& product)
    {
        // Unlike UsbSerial, the tty links straight to the cdc_acm interface, one level below the
        // USB device, and all three strings are always written.
        const QString usb = Device(QStringLiteral("pci0000:00/0000:00:14.0/") + usbPath,
                                   QStringLiteral("usb"), QStringLiteral("usb"));
        Write(usb + QStringLiteral("/idVendor"), "2341\n");
        Write(usb + QStringLiteral("/manufacturer"), manufacturer + '\n');
        Write(usb + QStringLiteral("/product"), product + '\n');
        const QString iface = Device(QStringLiteral("pci0000:00/0000:00:14.0/%1/%2:1.0")
                                         .arg(usbPath, usbPath.section('/', -1)),
                                     QStringLiteral("usb"), QStringLiteral("cdc_acm"));
        Tty(tty, iface);
    }
    // An on-board UART owned by a firmware-described device, with the port devices newer kernels
    // put in between; type 0 is the kernel's "no UART here".
    void Uart(const QString& tty, const QString& owner, int type)
    {
        // The pnp owner is bound to "serial", with a serial-base controller and port below it. The
        // tty links to the innermost folder, yet the rows expect the owner's driver name "serial"
        // and the location "pnp 00:01", so discovery must look past both serial-base levels.
        Device(QStringLiteral("pnp0/") + owner, QStringLiteral("pnp"), QStringLiteral("serial"));
        Device(QStringLiteral("pnp0/%1/%1:0").arg(owner), QStringLiteral("serial-base"),
               QStringLiteral("ctrl"));
        const QString port = Device(QStringLiteral("pnp0/%1/%1:0/%1:0.0").arg(owner),
                                    QStringLiteral("serial-base"), QStringLiteral("port"));
        Tty(tty, port);
        // The type attribute is written after Tty so that the tty folder already exists.
        Write(QStringLiteral("sys/class/tty/%1/type").arg(tty), QByteArray::number(type) + '\n');
    }
    // One of the entries the 8250 driver registers whether or not a UART is there.
    void LegacyUart(const QString& tty, int type)
    {
        // All legacy entries share one platform/serial8250 folder. Device only re-creates folders
        // and replaces links, so building ttyS1 to ttyS3 on it is harmless.
        const QString dev = Device(QStringLiteral("platform/serial8250"),
                                   QStringLiteral("platform"), QStringLiteral("serial8250"));
        Tty(tty, dev);
        Write(QStringLiteral("sys/class/tty/%1/type").arg(tty), QByteArray::number(type) + '\n');
    }
    // A com<n> link in the links folder maps COM n to its target. The target may lie outside the
    // tree, like the pty in mappedPseudoTerminal.
    void ComLink(int com, const QString& target) const
    {
        Link(QStringLiteral("ports/com%1").arg(com), target);
    }

    // The real ListSerialPorts pipeline runs with the real version source and an enumerator rooted
    // in this tree; the third entry of the source list is left null.
    QList<SSerInfo> Discover() const
    {
        LinuxVersionSource version;
        SysfsPortEnumerator enumerator(ClassDir(), DevDir(), LinksDir());
        QList<SSerInfo> ports;
        ListSerialPorts(ports, {&version, &enumerator, nullptr});
        return ports;
    }

private:
    // QTemporaryDir deletes the whole tree when the DeviceTree is destroyed, so every data row
    // starts clean.
    QTemporaryDir m_dir;
};

// One port as "friendly name | description | USB or not | device path below the tree".
QStringList Rows(const QList<SSerInfo>& ports, const DeviceTree& tree)
{
    // Paths under the temporary dev folder are rewritten to begin with "dev", so the expected
    // strings do not depend on the random temporary name. Paths elsewhere, such as a pty, are left
    // as they are.
    QStringList rows;
    for (const SSerInfo& p : ports) {
        QString path = p.devicePath;
        if (path.startsWith(tree.DevDir()))
            path = QStringLiteral("dev") + path.mid(tree.DevDir().size());
        rows << QStringLiteral("%1 | %2 | %3 | %4")
                    .arg(p.friendlyName, p.description, p.isUsb ? "USB" : "-", path);
    }
    return rows;
}

using Build = std::function<void(DeviceTree&)>;

} // namespace

// QTest can only store a column type that is registered as a metatype; this makes the
// std::function builder usable as one.
Q_DECLARE_METATYPE(Build)

class TestSysfsDiscovery : public QObject {
    Q_OBJECT
private slots:
    void lists_data();
    void lists();
    void deviceStrings_data();
    void deviceStrings();
    void mappedPseudoTerminal();
    void linkToADeviceListsItOnceUnderTheLinksNumber();
    void namesOfAnyLengthFitTheirBuffers();
    void locationOfUsbAndOnBoardPorts();
    void missingTtyClassFails();
    void hundredsOfDevicesInComOrder();
    void thisMachineNeverFails();
};

// Each row builds a tree and gives the complete expected list, in order. The expectations share
// one numbering: ttySn is COM n+1, ttyUSBn is COM 33+n, ttyACMn is COM 65+n and rfcommn is COM
// 129+n, matching the table in hundredsOfDevicesInComOrder.
void TestSysfsDiscovery::lists_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no devices at all") << Build([](DeviceTree&) {}) << QStringList{};
    // The friendly name is "<maker> <product> (COMn)", and the description is the same text
    // without the suffix.
    QTest::newRow("USB adapter with product strings") << Build([](DeviceTree& t) {
        t.UsbSerial("ttyUSB0", "usb1/1-1", "FTDI", "FT232R USB UART");
    }) << QStringList{"FTDI FT232R USB UART (COM33) | FTDI FT232R USB UART | USB | dev/ttyUSB0"};
    QTest::newRow("USB adapter without product strings shows its driver")
        << Build([](DeviceTree& t) {
               t.UsbSerial("ttyUSB1", "usb1/1-2", QByteArray(), QByteArray(), "ch341-uart");
           })
        << QStringList{"ch341-uart (COM34) | ch341-uart | USB | dev/ttyUSB1"};
    // When the product already begins with the maker's name, the maker is not put in front again.
    QTest::newRow("product that names its maker does not repeat it")
        << Build([](DeviceTree& t) {
               t.UsbSerial("ttyUSB0", "usb1/1-1", "Prolific", "Prolific USB-Serial Controller");
           })
        << QStringList{"Prolific USB-Serial Controller (COM33) | Prolific USB-Serial Controller | "
                       "USB | dev/ttyUSB0"};
    QTest::newRow("CDC-ACM device")
        << Build([](DeviceTree& t) { t.Acm("ttyACM0", "usb2/2-1.4", "Arduino LLC", "Leonardo"); })
        << QStringList{"Arduino LLC Leonardo (COM65) | Arduino LLC Leonardo | USB | dev/ttyACM0"};
    QTest::newRow("real on-board UART shows its driver")
        << Build([](DeviceTree& t) { t.Uart("ttyS0", "00:01", 4); })
        << QStringList{"serial (COM1) | serial | - | dev/ttyS0"};
    // Type-0 legacy entries are dropped, and the probed ttyS3 keeps COM4 although ttyS1 and ttyS2
    // are gone. The number therefore comes from the name, not from a position in the list.
    QTest::newRow("placeholder on-board UARTs are left out")
        << Build([](DeviceTree& t) {
               t.Uart("ttyS0", "00:01", 4);
               t.LegacyUart("ttyS1", 0);
               t.LegacyUart("ttyS2", 0);
               t.LegacyUart("ttyS3", 4); // found by probing the legacy address
           })
        << QStringList{"serial (COM1) | serial | - | dev/ttyS0",
                       "serial8250 (COM4) | serial8250 | - | dev/ttyS3"};
    QTest::newRow("virtual consoles and other ttys without hardware are left out")
        << Build([](DeviceTree& t) {
               for (const char* name : {"tty", "tty0", "tty1", "console", "ptmx", "ttyprintk"})
                   t.Tty(name);
               t.Tty("ttyS5"); // no device behind it
           })
        << QStringList{};
    // The active console names ttyS0, so ttyS0 is left out, and ttyS1 keeps its own COM2 rather
    // than moving up.
    QTest::newRow("the UART of the kernel's console is left out") << Build([](DeviceTree& t) {
        t.Uart("ttyS0", "00:01", 4);
        t.Uart("ttyS1", "00:02", 4);
        t.Tty("console");
        t.Write("sys/class/tty/console/active", "tty0 ttyS0\n");
    }) << QStringList{"serial (COM2) | serial | - | dev/ttyS1"};
    // A COM link outranks the console rule: the console's UART is listed under the link's number.
    QTest::newRow("a link maps the UART of the kernel's console") << Build([](DeviceTree& t) {
        t.Uart("ttyS0", "00:01", 4);
        t.Tty("console");
        t.Write("sys/class/tty/console/active", "ttyS0\n");
        t.DevNode("ttyS0");
        t.ComLink(5, t.DevDir() + "/ttyS0");
    }) << QStringList{"serial (COM5) | serial | - | dev/ttyS0"};
    // rfcomm has no device link, yet it is listed, unlike ttyS5 in the virtual-consoles row.
    QTest::newRow("Bluetooth serial link")
        << Build([](DeviceTree& t) { t.Tty("rfcomm0"); })
        << QStringList{"rfcomm0 (COM129) | rfcomm0 | - | dev/rfcomm0"};
    // ttyUSB40 lies past the 32 numbers of its family (COM33 to COM64), and no family exists for
    // ttyGS, so neither gets a number.
    QTest::newRow("devices without a COM number are left out") << Build([](DeviceTree& t) {
        t.UsbSerial("ttyUSB40", "usb1/1-1", "FTDI", "FT232R");
        t.UsbSerial("ttyGS0", "usb1/1-2", "Gadget", "Serial");
    }) << QStringList{};
    // A link also outranks type 0, so an entry the kernel reports as absent is listed under COM7.
    QTest::newRow("a link maps a device the kernel calls absent") << Build([](DeviceTree& t) {
        t.LegacyUart("ttyS1", 0);
        t.DevNode("ttyS1");
        t.ComLink(7, t.DevDir() + "/ttyS1");
    }) << QStringList{"serial8250 (COM7) | serial8250 | - | dev/ttyS1"};
    // Three kinds of damage are mixed here: a link to a node that does not exist, a dev entry that
    // links to itself, and a tty whose device link dangles. Only the intact adapter is expected to
    // survive.
    QTest::newRow("broken links and devices are passed over") << Build([](DeviceTree& t) {
        t.ComLink(3, t.DevDir() + "/ttyUSB9"); // no such node
        t.ComLink(4, t.DevDir() + "/loop");    // link to itself
        t.Link("dev/loop", t.DevDir() + "/loop");
        t.Tty("ttyUSB2");
        t.Link("sys/class/tty/ttyUSB2/device", t.Path("sys/devices/gone")); // dangling
        t.UsbSerial("ttyUSB0", "usb1/1-1", "FTDI", "FT232R");
    }) << QStringList{"FTDI FT232R (COM33) | FTDI FT232R | USB | dev/ttyUSB0"};
    // Opening a FIFO for reading blocks until a writer appears, so reading it plainly would hang.
    // The folders at manufacturer and at ttyS0's type must not be read as strings either. The
    // expected rows show that the adapter falls back to its driver name and that ttyS0 stays
    // listed even though its type cannot be read.
    QTest::newRow("unreadable attributes: what can be read is listed")
        << Build([](DeviceTree& t) {
               t.UsbSerial("ttyUSB0", "usb1/1-1", QByteArray(), QByteArray());
               // A FIFO where the product string should be must not block discovery.
               const QString usb = t.Path("sys/devices/pci0000:00/0000:00:14.0/usb1/1-1");
               QVERIFY(::mkfifo(QFile::encodeName(usb + "/product").constData(), 0644) == 0);
               QDir().mkpath(usb + "/manufacturer"); // a folder, not a file
               t.Uart("ttyS0", "00:01", 4);
               QFile::remove(t.Path("sys/class/tty/ttyS0/type"));
               QDir().mkpath(t.Path("sys/class/tty/ttyS0/type"));
           })
        << QStringList{"serial (COM1) | serial | - | dev/ttyS0",
                       "ftdi_sio (COM33) | ftdi_sio | USB | dev/ttyUSB0"};
    // The explicit length 6 keeps the NUL byte inside the maker string. Each control character
    // becomes a space, and the tab-then-ESC run collapses to one space. Each invalid byte,
    // including the lone lead byte at the end, becomes U+FFFD, and the trailing newline Write adds
    // is dropped.
    QTest::newRow("control characters and broken UTF-8 in strings")
        << Build([](DeviceTree& t) {
               t.UsbSerial("ttyUSB0", "usb1/1-1", QByteArray("Ma\0ker", 6),
                           "Line\nbreak\t\x1b[31m \xff\xfe\xc3");
           })
        << QStringList{QString::fromUtf8("Ma ker Line break [31m \uFFFD\uFFFD\uFFFD (COM33) | "
                                         "Ma ker Line break [31m \uFFFD\uFFFD\uFFFD | USB | "
                                         "dev/ttyUSB0")};
    // Valid UTF-8 passes through unchanged, and ttyUSB3 maps to COM 33+3 = 36.
    QTest::newRow("Korean product string")
        << Build([](DeviceTree& t) { t.UsbSerial("ttyUSB3", "usb1/1-1", "큐비텍", "직렬 변환기"); })
        << QStringList{"큐비텍 직렬 변환기 (COM36) | 큐비텍 직렬 변환기 | USB | dev/ttyUSB3"};
    // The devices are built out of order, and the output is expected in COM order: 2, 33, 34, 65,
    // 130.
    QTest::newRow("order is by COM number")
        << Build([](DeviceTree& t) {
               t.Acm("ttyACM0", "usb2/2-1", "Maker", "Board");
               t.Tty("rfcomm1");
               t.UsbSerial("ttyUSB1", "usb1/1-2", "B", "Two");
               t.Uart("ttyS1", "00:02", 4);
               t.UsbSerial("ttyUSB0", "usb1/1-1", "A", "One");
           })
        << QStringList{"serial (COM2) | serial | - | dev/ttyS1",
                       "A One (COM33) | A One | USB | dev/ttyUSB0",
                       "B Two (COM34) | B Two | USB | dev/ttyUSB1",
                       "Maker Board (COM65) | Maker Board | USB | dev/ttyACM0",
                       "rfcomm1 (COM130) | rfcomm1 | - | dev/rfcomm1"};
}

// A builder whose QVERIFY failed has only returned from its lambda, so this check stops the test
// before it compares against a half-built tree.
void TestSysfsDiscovery::lists()
{
    QFETCH(Build, build);
    QFETCH(QStringList, expected);
    DeviceTree tree;
    build(tree);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(Rows(tree.Discover(), tree), expected);
}

// How a USB adapter's maker and product strings show in its friendly name. The Port Setting
// dialog reads the COM number after the first "COM" of the name and preselects by "COMn"
// anywhere in it, so only the " (COMn)" suffix may hold those three capitals; and nothing
// invisible may reorder or hide what the name shows.
void TestSysfsDiscovery::deviceStrings_data()
{
    // Across the rows, every uppercase "COM" outside the suffix becomes "Com" (ELECOM to ELECom,
    // COMCOM to ComCom) and other casings stay. Bidi, zero-width and other format characters are
    // removed, and a control character becomes a space.
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("friendlyName");

    QTest::newRow("COM in the product") << "STMicroelectronics"
                                        << "USB Virtual COM Port"
                                        << "STMicroelectronics USB Virtual Com Port (COM33)";
    QTest::newRow("COM inside the maker's name") << "ELECOM"
                                                 << "USB-Serial Converter"
                                                 << "ELECom USB-Serial Converter (COM33)";
    QTest::newRow("maker named again in the product") << "ELECOM"
                                                      << "ELECOM UC-SGT"
                                                      << "ELECom UC-SGT (COM33)";
    QTest::newRow("a product named after another port") << "Acme"
                                                        << "COM2 cable"
                                                        << "Acme Com2 cable (COM33)";
    QTest::newRow("a product that looks like the suffix") << "Acme"
                                                          << "(COM1)"
                                                          << "Acme (Com1) (COM33)";
    QTest::newRow("COM twice in a row") << "COMCOM"
                                        << "COMx"
                                        << "ComCom Comx (COM33)";
    QTest::newRow("com in other cases stays") << "Telecom"
                                              << "Com Port"
                                              << "Telecom Com Port (COM33)";
    QTest::newRow("COM among Korean text") << "큐비텍"
                                           << "USB COM 포트"
                                           << "큐비텍 USB Com 포트 (COM33)";
    // The override characters are removed, so the reversed text shows in stored order and cannot
    // display as a second "(COM1)".
    QTest::newRow("right-to-left override")
        << "Acme" << QString::fromUtf8("Serial \u202E)1MOC( tropt\u202C")
        << "Acme Serial )1MOC( tropt (COM33)";
    QTest::newRow("isolates, marks and zero-width characters")
        << QString::fromUtf8("\u2067Acme\u2069\u200E")
        << QString::fromUtf8("Ser\u200Bial\u200D \uFEFFPort\u00AD") << "Acme Serial Port (COM33)";
    // The tag characters lie outside the basic plane, so each must be removed as a whole surrogate
    // pair, not half of one.
    QTest::newRow("a format character outside the basic plane")
        << "Acme" << QString::fromUtf8("Port\U000E0041\U000E007F") << "Acme Port (COM33)";
    // The zero-width space must be removed before the "COM" check, otherwise the rejoined "COM"
    // would survive; here it becomes "Com".
    QTest::newRow("COM split by an invisible character")
        << "Acme" << QString::fromUtf8("C\u200BOM Port") << "Acme Com Port (COM33)";
    QTest::newRow("COM split by a control character") << "Acme"
                                                      << "C\x01OM Port"
                                                      << "Acme C OM Port (COM33)";
}

// The description must equal the name without " (COM33)". The first "COM" must sit exactly six
// characters before the end, e.g. at index 34 in a 40-character name, which is where the suffix's
// own "COM" begins.
void TestSysfsDiscovery::deviceStrings()
{
    QFETCH(QString, manufacturer);
    QFETCH(QString, product);
    QFETCH(QString, friendlyName);
    DeviceTree tree;
    tree.UsbSerial("ttyUSB0", "usb1/1-1", manufacturer.toUtf8(), product.toUtf8());
    const QList<SSerInfo> ports = tree.Discover();
    QCOMPARE(ports.size(), 1);
    QCOMPARE(ports[0].friendlyName, friendlyName);
    QCOMPARE(ports[0].description, friendlyName.chopped(QStringLiteral(" (COM33)").size()));
    // The first "COM" is the suffix's.
    QCOMPARE(ports[0].friendlyName.indexOf(QStringLiteral("COM")),
             ports[0].friendlyName.size() - QStringLiteral("COM33)").size());
}

// openpty supplies a real terminal outside the tree. The scope guard closes both descriptors on
// every exit, including a failed check.
void TestSysfsDiscovery::mappedPseudoTerminal()
{
    int master = -1;
    int slave = -1;
    char name[128] = {};
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    const auto closeBoth = qScopeGuard([&] {
        ::close(slave);
        ::close(master);
    });

    DeviceTree tree;
    // Only com5 should be listed: com6 points at nothing and com7 at a folder. A terminal with no
    // class entry is named and described by its path and has an empty portName.
    tree.ComLink(5, QString::fromLocal8Bit(name));
    tree.ComLink(6, tree.DevDir() + "/missing");
    tree.ComLink(7, tree.DevDir()); // a folder is no port
    const QList<SSerInfo> ports = tree.Discover();
    QCOMPARE(ports.size(), 1);
    QCOMPARE(ports[0].friendlyName, QString::fromLocal8Bit(name) + " (COM5)");
    QCOMPARE(ports[0].description, QString::fromLocal8Bit(name));
    QCOMPARE(ports[0].devicePath, QString::fromLocal8Bit(name));
    QVERIFY(!ports[0].isUsb);
    QVERIFY(ports[0].portName.isEmpty());
}

// ttyUSB0 is linked as both COM3 and COM9. Expected: it appears once, under COM3, and its default
// COM33 is not used.
void TestSysfsDiscovery::linkToADeviceListsItOnceUnderTheLinksNumber()
{
    DeviceTree tree;
    tree.UsbSerial("ttyUSB0", "usb1/1-1", "FTDI", "FT232R");
    tree.DevNode("ttyUSB0");
    tree.ComLink(3, tree.DevDir() + "/ttyUSB0");
    tree.ComLink(9, tree.DevDir() + "/ttyUSB0"); // the lower number wins, the device shows once
    // A link that claims COM1 takes the number from the UART that had it by default.
    tree.Uart("ttyS0", "00:01", 4);
    tree.DevNode("ttyS1");
    tree.Uart("ttyS1", "00:02", 4);
    tree.ComLink(1, tree.DevDir() + "/ttyS1");

    QCOMPARE(Rows(tree.Discover(), tree),
             (QStringList{"serial (COM1) | serial | - | dev/ttyS1",
                          "FTDI FT232R (COM3) | FTDI FT232R | USB | dev/ttyUSB0"}));
}

// The 8-byte suffix " (COM33)" leaves 247 bytes. At 3 bytes per syllable that fits 82 whole
// syllables (246 bytes), and the last byte stays unused rather than holding part of a character.
void TestSysfsDiscovery::namesOfAnyLengthFitTheirBuffers()
{
    DeviceTree tree;
    // 300 Hangul syllables: 900 bytes of UTF-8, far beyond the 255 a name may have.
    const QString longProduct = QString(300, QChar(0xD55C));
    tree.UsbSerial("ttyUSB0", "usb1/1-1", QByteArray(), longProduct.toUtf8());
    // A kernel name as long as a file name may be.
    tree.Tty(QString(250, 'x'), QStringLiteral("sys/devices/platform/serial8250"));

    const QList<SSerInfo> ports = tree.Discover();
    QCOMPARE(ports.size(), 1);
    const QByteArray friendly = ports[0].friendlyName.toUtf8();
    QVERIFY2(friendly.size() <= 255, QByteArray::number(friendly.size()));
    QVERIFY(ports[0].friendlyName.endsWith(" (COM33)"));
    // Cut at a character boundary: only whole syllables before the suffix.
    QCOMPARE(ports[0].description, QString((255 - 8) / 3, QChar(0xD55C)));
}

// USB ports are located as "USB" plus the last part of their USB path, the UART as "pnp" plus its
// owner, and rfcomm has no location. The expected order is COM order.
void TestSysfsDiscovery::locationOfUsbAndOnBoardPorts()
{
    // The dialog never shows the location, but the USB flag is read from its first letters.
    DeviceTree tree;
    tree.UsbSerial("ttyUSB0", "usb1/1-1.3", "FTDI", "FT232R");
    tree.Acm("ttyACM0", "usb2/2-4", "Maker", "Board");
    tree.Uart("ttyS0", "00:01", 4);
    tree.Tty("rfcomm0");
    SysfsPortEnumerator enumerator(tree.ClassDir(), tree.DevDir(), tree.LinksDir());
    std::uint32_t error = 0;
    const auto set = enumerator.GetClassDevs(error);
    QVERIFY(set);
    QStringList locations;
    // EnumInterface returns 0 while index i is in range, so the loop stops at the first nonzero
    // result. GetProperty returns an optional, and value_or marks a port without a location.
    for (int i = 0; set->EnumInterface(i) == 0; ++i)
        locations << QString::fromUtf8(
            set->GetProperty(i, DeviceProperty::LocationInformation).value_or("<none>"));
    QCOMPARE(locations, (QStringList{"pnp 00:01", "USB 1-1.3", "USB 2-4", "<none>"}));
}

// Without a tty class folder there is nothing to enumerate, and Discover must throw rather than
// return an empty list. If nothing is thrown, raised stays empty and the comparison fails.
void TestSysfsDiscovery::missingTtyClassFails()
{
    DeviceTree tree;
    QVERIFY(QDir(tree.ClassDir()).removeRecursively());
    QString raised;
    try {
        tree.Discover();
    } catch (const DiscoveryError& error) {
        raised = error.text();
    }
    QCOMPARE(raised, QStringLiteral("SetupDiGetClassDevs failed. (err=2)"));
}

void TestSysfsDiscovery::hundredsOfDevicesInComOrder()
{
    DeviceTree tree;
    QStringList expected;
    // The seven families give 6 × 32 + 8 = 200 ports. Each family's last index, e.g. ttyUSB31,
    // lands just below the next family's first number, e.g. COM64.
    const struct {
        const char* prefix;
        int firstCom;
        int count;
    } families[] = {{"ttyS", 1, 32},    {"ttyUSB", 33, 32},  {"ttyACM", 65, 32},
                    {"ttyAMA", 97, 32}, {"rfcomm", 129, 32}, {"ttyTHS", 161, 32},
                    {"ttySC", 193, 8}};
    // Each tty gets its own platform device with type 1, so all 200 are real UARTs named after
    // "uart-driver". Because expected is built in COM order, one comparison checks both the
    // numbering and the sorting.
    for (const auto& family : families) {
        for (int k = 0; k < family.count; ++k) {
            const QString name = QStringLiteral("%1%2").arg(family.prefix).arg(k);
            const QString dev =
                tree.Device(QStringLiteral("platform/uart.") + name, "platform", "uart-driver");
            tree.Tty(name, dev);
            tree.Write("sys/class/tty/" + name + "/type", "1\n");
            expected << QStringLiteral("uart-driver (COM%1)").arg(family.firstCom + k);
        }
    }
    // This guards the family table itself: a changed count would otherwise only show as a
    // confusing name mismatch.
    QCOMPARE(expected.size(), 200);
    QStringList names;
    for (const SSerInfo& p : tree.Discover())
        names << p.friendlyName;
    QCOMPARE(names, expected);
}

void TestSysfsDiscovery::thisMachineNeverFails()
{
    // Whatever this machine has, discovery lists it without a failure, each name with a number.
    QList<SSerInfo> ports;
    // This test reads the real /sys through ListSerialPorts' default sources. It only checks that
    // there is no exception and that each name carries a " (COM" suffix, since the devices differ
    // from one machine to another.
    if (!QDir(QStringLiteral("/sys/class/tty")).exists())
        QSKIP("no device tree on this machine");
    ListSerialPorts(ports);
    for (const SSerInfo& p : ports)
        QVERIFY2(p.friendlyName.contains(QStringLiteral(" (COM")), qPrintable(p.friendlyName));
}

// The test runs without a GUI. The .moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_GUILESS_MAIN(TestSysfsDiscovery)
#include "tst_sysfsdiscovery.moc"
