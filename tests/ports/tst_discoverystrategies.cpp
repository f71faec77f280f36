// The three discovery strategies and the final pass against stand-ins for the system, one table
// of cases; every case also checks that nothing is left open, failures included.
#include "ports/DeviceInterfaceSnapshot.h"
#include "ports/DiscoveryError.h"
#include "ports/IDeviceInterfaceEnumerator.h"
#include "ports/IRegistryReader.h"
#include "ports/IVersionSource.h"
#include "ports/ListSerialPorts.h"

#include <QTest>
#include <map>
#include <set>

namespace {

// Version source that reports what the case says.
class FakeVersion : public IVersionSource {
public:
    bool ok = true;
    OsVersionInfo info{5, 2};
    std::uint32_t error = 0;

    bool GetVersionEx(OsVersionInfo& out, std::uint32_t& code) override
    {
        out = info;
        code = error;
        return ok;
    }
};

// Interfaces from records, with failures at chosen places; counts the sets still alive.
struct InterfaceScript {
    std::vector<DeviceInterfaceRecord> records;
    std::uint32_t classDevsError = 0; // non-zero: the set cannot be had
    int enumFailsAt = -1;
    std::uint32_t enumError = 0;
    int detailFailsAt = -1;
    std::uint32_t detailError = 0;
};

class ScriptedSet : public DeviceInterfaceSnapshot {
public:
    ScriptedSet(const InterfaceScript& script, int& alive)
        : DeviceInterfaceSnapshot(script.records), m_script(script), m_alive(alive)
    {
        ++m_alive;
    }
    ~ScriptedSet() override { --m_alive; }

    std::uint32_t EnumInterface(int index) override
    {
        if (index == m_script.enumFailsAt)
            return m_script.enumError;
        return DeviceInterfaceSnapshot::EnumInterface(index);
    }
    bool GetDevicePath(int index, QByteArray& path, std::uint32_t& error) override
    {
        if (index == m_script.detailFailsAt) {
            error = m_script.detailError;
            return false;
        }
        return DeviceInterfaceSnapshot::GetDevicePath(index, path, error);
    }

private:
    const InterfaceScript& m_script;
    int& m_alive;
};

class FakeInterfaces : public IDeviceInterfaceEnumerator {
public:
    InterfaceScript script;
    int alive = 0;

    std::unique_ptr<IDeviceInterfaceSet> GetClassDevs(std::uint32_t& error) override
    {
        if (script.classDevsError) {
            error = script.classDevsError;
            return nullptr;
        }
        return std::make_unique<ScriptedSet>(script, alive);
    }
};

// A registry tree given by backslash paths; keys keep the order they were added in. Remembers
// which handles are open.
class FakeRegistry : public IRegistryReader {
public:
    // Adds a key with its values, and every key above it.
    void Add(const QByteArray& path, const std::map<QByteArray, QByteArray>& values = {})
    {
        QByteArray parent;
        for (const QByteArray& part : path.split('\\')) {
            const QByteArray key = parent.isEmpty() ? part : parent + '\\' + part;
            auto& children = m_keys[parent].children;
            if (std::find(children.begin(), children.end(), part) == children.end())
                children.push_back(part);
            m_keys[key];
            parent = key;
        }
        for (const auto& [name, data] : values)
            m_keys[path].values[name] = data;
    }
    void FailOpen(const QByteArray& path) { m_failing.insert(path); }
    std::size_t OpenCount() const { return m_open.size(); }

    bool OpenKey(Handle parent, const QByteArray& name, Handle& key) override
    {
        const QByteArray parentPath = parent == kLocalMachine ? QByteArray() : PathOf(parent);
        const QByteArray path = parentPath.isEmpty() ? name : parentPath + '\\' + name;
        if (!m_keys.count(path) || m_failing.count(path))
            return false;
        key = m_next++;
        m_open[key] = path;
        return true;
    }
    std::optional<QByteArray> EnumKey(Handle key, int index) override
    {
        const auto& children = m_keys[PathOf(key)].children;
        if (index < 0 || std::size_t(index) >= children.size())
            return std::nullopt;
        return children[std::size_t(index)];
    }
    std::optional<QByteArray> QueryValue(Handle key, const QByteArray& name) override
    {
        const auto& values = m_keys[PathOf(key)].values;
        const auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second + '\0'; // string data carries its terminator
    }
    void CloseKey(Handle key) override
    {
        QVERIFY2(m_open.erase(key) == 1, "closed a key that was not open");
    }

private:
    struct Key {
        std::vector<QByteArray> children;
        std::map<QByteArray, QByteArray> values;
    };
    QByteArray PathOf(Handle key) const
    {
        const auto it = m_open.find(key);
        return it == m_open.end() ? QByteArray("<closed>") : it->second;
    }

    std::map<QByteArray, Key> m_keys;
    std::set<QByteArray> m_failing;
    std::map<Handle, QByteArray> m_open;
    Handle m_next = 100;
};

struct Scenario {
    bool versionOk = true;
    OsVersionInfo version{5, 2};
    std::uint32_t versionError = 0;
    InterfaceScript interfaces;
    std::function<void(FakeRegistry&)> registry;
    QList<SSerInfo> before; // what the caller's array held
};

SSerInfo Port(const QString& path, const QString& portName, const QString& friendly, bool usb,
              const QString& description)
{
    SSerInfo info;
    info.devicePath = path;
    info.portName = portName;
    info.friendlyName = friendly;
    info.isUsb = usb;
    info.description = description;
    return info;
}

DeviceInterfaceRecord Interface(const QByteArray& path, std::optional<QByteArray> friendly,
                                std::optional<QByteArray> description,
                                std::optional<QByteArray> location = std::nullopt)
{
    return {path, std::move(friendly), std::move(description), std::move(location)};
}

Scenario Interfaces(std::vector<DeviceInterfaceRecord> records)
{
    Scenario s;
    s.interfaces.records = std::move(records);
    return s;
}

Scenario Registry(std::function<void(FakeRegistry&)> fill)
{
    Scenario s;
    s.version = {4, 1}; // Windows 95, 98, Me
    s.registry = std::move(fill);
    return s;
}

// A registry instance key with a port name and, if given, a friendly name.
void Instance(FakeRegistry& r, const QByteArray& path, const QByteArray& portName,
              const std::optional<QByteArray>& friendly = std::nullopt)
{
    std::map<QByteArray, QByteArray> values{{"PORTNAME", portName}};
    if (friendly)
        values["FRIENDLYNAME"] = *friendly;
    r.Add("Enum\\" + path, values);
}

QString Describe(const QList<SSerInfo>& ports)
{
    QStringList lines;
    for (const SSerInfo& p : ports)
        lines << QStringLiteral("[%1|%2|%3|%4|%5]")
                     .arg(p.devicePath, p.portName, p.friendlyName)
                     .arg(p.isUsb)
                     .arg(p.description);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(QList<SSerInfo>)

class TestDiscoveryStrategies : public QObject {
    Q_OBJECT
private slots:
    void discover_data();
    void discover();
};

void TestDiscoveryStrategies::discover_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QList<SSerInfo>>("expected");
    QTest::addColumn<QString>("failure"); // empty: no failure

    const QByteArray path = "\\\\?\\acpi#pnp0501#1#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";
    const QString qpath = QString::fromLatin1(path);

    // Device interfaces (Windows 2000 and later).
    QTest::newRow("interfaces: none at all") << Interfaces({}) << QList<SSerInfo>{} << QString();
    QTest::newRow("interfaces: friendly name and description kept as they are")
        << Interfaces({Interface(path, "Communications Port (COM1)", "Communications Port")})
        << QList<SSerInfo>{Port(qpath, "", "Communications Port (COM1)", false,
                                "Communications Port")}
        << QString();
    QTest::newRow("interfaces: USB location makes it USB")
        << Interfaces({Interface("p", "USB Serial Port (COM3)", "USB Serial Port",
                                 "USB Serial Converter")})
        << QList<SSerInfo>{Port("p", "", "USB Serial Port (COM3)", true, "USB Serial Port")}
        << QString();
    QTest::newRow("interfaces: location test is case-sensitive")
        << Interfaces({Interface("p", "A (COM3)", "A", "usb hub")})
        << QList<SSerInfo>{Port("p", "", "A (COM3)", false, "A")} << QString();
    QTest::newRow("interfaces: unreadable location is not USB")
        << Interfaces({Interface("p", "A (COM3)", "A", std::nullopt)})
        << QList<SSerInfo>{Port("p", "", "A (COM3)", false, "A")} << QString();
    QTest::newRow("interfaces: location too long for its buffer is not USB")
        << Interfaces({Interface("p", "A (COM3)", "A", "USB" + QByteArray(253, 'x'))})
        << QList<SSerInfo>{Port("p", "", "A (COM3)", false, "A")} << QString();
    QTest::newRow("interfaces: no friendly name or no description is passed over")
        << Interfaces({Interface("a", std::nullopt, "Desc"), Interface("b", "B (COM2)", "B"),
                       Interface("c", "C (COM3)", std::nullopt)})
        << QList<SSerInfo>{Port("b", "", "B (COM2)", false, "B")} << QString();
    QTest::newRow("interfaces: 255-byte name fits, 256 bytes counts as unreadable")
        << Interfaces({Interface("a", QByteArray(255, 'n'), "A"),
                       Interface("b", QByteArray(256, 'n'), "B"),
                       Interface("c", "C", QByteArray(256, 'd'))})
        << QList<SSerInfo>{Port("a", "", QString(255, 'n'), false, "A")} << QString();
    QTest::newRow("interfaces: device path of 256 characters fits")
        << Interfaces({Interface(QByteArray(256, 'p'), "A (COM1)", "A")})
        << QList<SSerInfo>{Port(QString(256, 'p'), "", "A (COM1)", false, "A")} << QString();
    {
        Scenario s = Interfaces(
            {Interface("a", "A (COM1)", "A"), Interface(QByteArray(257, 'p'), "B (COM2)", "B")});
        QTest::newRow("interfaces: device path of 257 characters fails, earlier entries stay")
            << s << QList<SSerInfo>{Port("a", "", "A (COM1)", false, "A")}
            << "SetupDiGetDeviceInterfaceDetail failed. (err=7a)";
    }
    {
        Scenario s = Interfaces({});
        s.interfaces.classDevsError = 0xe000020b;
        QTest::newRow("interfaces: the set cannot be had")
            << s << QList<SSerInfo>{} << "SetupDiGetClassDevs failed. (err=e000020b)";
    }
    {
        // The final pass has not run over what came before the failure: no description filled.
        Scenario s = Interfaces({Interface("a", "A (COM1)", "A"), Interface("b", "B", "B")});
        s.interfaces.enumFailsAt = 1;
        s.interfaces.enumError = 0x1f;
        QTest::newRow("interfaces: listing fails midway")
            << s << QList<SSerInfo>{Port("a", "", "A (COM1)", false, "A")}
            << "SetupDiEnumDeviceInterfaces failed. (err=1f)";
    }
    {
        Scenario s = Interfaces({Interface("a", "A (COM1)", "A")});
        s.interfaces.detailFailsAt = 0;
        s.interfaces.detailError = 0x57;
        QTest::newRow("interfaces: detail fails")
            << s << QList<SSerInfo>{} << "SetupDiGetDeviceInterfaceDetail failed. (err=57)";
    }
    {
        Scenario s = Interfaces({Interface("a", "A (COM1)", "A")});
        s.before = {Port("old", "COM9", "Old (COM9)", true, "Old")};
        QTest::newRow("interfaces: entries of an earlier call are gone")
            << s << QList<SSerInfo>{Port("a", "", "A (COM1)", false, "A")} << QString();
    }

    // The version decides.
    {
        Scenario s;
        s.versionOk = false;
        s.versionError = 0x7f;
        QTest::newRow("version cannot be had")
            << s << QList<SSerInfo>{} << "Could not get OS version. (err=7f)";
    }
    {
        Scenario s;
        s.version = {4, 2}; // Windows NT 4
        QList<SSerInfo> sixteen;
        for (int n = 1; n <= 16; ++n) {
            const QString name = QStringLiteral("COM%1").arg(n);
            sixteen << Port("\\\\.\\" + name, name, name, false, name);
        }
        QTest::newRow("NT 4: COM1 to COM16 whatever is there") << s << sixteen << QString();
    }

    // The registry walk (Windows 95, 98, Me).
    QTest::newRow("registry: friendly name, description cut before (COM1)")
        << Registry([](FakeRegistry& r) {
               Instance(r, "ACPI\\*PNP0501\\0000", "COM1", "Communications Port (COM1)");
           })
        << QList<SSerInfo>{Port("\\\\.\\COM1", "COM1", "Communications Port (COM1)", false,
                                "Communications Port")}
        << QString();
    QTest::newRow("registry: no friendly name, the port name stands in")
        << Registry([](FakeRegistry& r) { Instance(r, "ACPI\\*PNP0500\\0000", "COM4"); })
        << QList<SSerInfo>{Port("\\\\.\\COM4", "COM4", "COM4", false, "COM4")} << QString();
    QTest::newRow("registry: same port under two buses, first place, last data")
        << Registry([](FakeRegistry& r) {
               Instance(r, "USBPORTS\\VID_0403\\0001", "COM2", "USB Serial (COM2)");
               Instance(r, "USBPORTS\\VID_0403\\0002", "COM5", "USB Serial (COM5)");
               Instance(r, "ROOT\\*PNP0501\\0000", "COM2", "Built-in (COM2)");
           })
        << QList<SSerInfo>{Port("\\\\.\\COM2", "COM2", "Built-in (COM2)", false, "Built-in"),
                           Port("\\\\.\\COM5", "COM5", "USB Serial (COM5)", true, "USB Serial")}
        << QString();
    QTest::newRow("registry: bus named in another case is not USB")
        << Registry([](FakeRegistry& r) {
               Instance(r, "usbports\\VID_0403\\0001", "COM7", "Adapter (COM7)");
               Instance(r, "usbports\\*PNP0501\\0001", "COM8", "Adapter (COM8)");
           })
        << QList<SSerInfo>{Port("\\\\.\\COM8", "COM8", "Adapter (COM8)", false, "Adapter")}
        << QString();
    QTest::newRow("registry: other devices and instances without a port name are passed over")
        << Registry([](FakeRegistry& r) {
               Instance(r, "ACPI\\PNP0A03\\0000", "COM3");
               r.Add("Enum\\ACPI\\*PNP0501\\0000", {{"FRIENDLYNAME", "No port (COM1)"}});
               Instance(r, "ACPI\\*PNP0501\\0001", "COM2");
           })
        << QList<SSerInfo>{Port("\\\\.\\COM2", "COM2", "COM2", false, "COM2")} << QString();
    QTest::newRow("registry: values and key names that do not fit")
        << Registry([](FakeRegistry& r) {
               Instance(r, "ACPI\\*PNP0501\\0000", "COM1", QByteArray(128, 'f'));
               Instance(r, "ACPI\\*PNP0501\\0001", QByteArray(128, 'C'));
               Instance(r, "ACPI\\*PNP0501\\0002", "COM2", QByteArray(127, 'f'));
               // A name too long for the name buffer ends its level: 0004 is not reached.
               Instance(r, "ACPI\\*PNP0501\\" + QByteArray(128, 'i'), "COM3");
               Instance(r, "ACPI\\*PNP0501\\0004", "COM4");
           })
        << QList<SSerInfo>{Port("\\\\.\\COM1", "COM1", "COM1", false, "COM1"),
                           Port("\\\\.\\COM2", "COM2", QString(127, 'f'), false, QString(127, 'f'))}
        << QString();
    QTest::newRow("registry: no Enum key") << Registry([](FakeRegistry& r) { r.Add("Other"); })
                                           << QList<SSerInfo>{} << "Could not read from HKLM\\Enum";
    QTest::newRow("registry: bus key cannot be opened") << Registry([](FakeRegistry& r) {
        Instance(r, "ACPI\\*PNP0501\\0000", "COM1");
        Instance(r, "BIOS\\*PNP0501\\0000", "COM2");
        r.FailOpen("Enum\\BIOS");
    }) << QList<SSerInfo>{Port("\\\\.\\COM1", "COM1", "", false, "")}
                                                        << "Could not read from HKLM\\Enum\\BIOS";
    QTest::newRow("registry: device key cannot be opened") << Registry([](FakeRegistry& r) {
        Instance(r, "ACPI\\*PNP0500\\0000", "COM1");
        r.FailOpen("Enum\\ACPI\\*PNP0500");
    }) << QList<SSerInfo>{} << "Could not read from HKLM\\Enum\\ACPI\\*PNP0500";
    QTest::newRow("registry: instance key cannot be opened") << Registry([](FakeRegistry& r) {
        Instance(r, "ACPI\\*PNP0500\\0007", "COM1");
        r.FailOpen("Enum\\ACPI\\*PNP0500\\0007");
    }) << QList<SSerInfo>{} << "Could not read from HKLM\\Enum\\...\\0007";
    {
        Scenario s = Registry({});
        QTest::newRow("registry: none at all (Linux)")
            << s << QList<SSerInfo>{} << "Could not read from HKLM\\Enum";
    }

    // The final pass over names.
    QTest::newRow("final pass: a parenthesis inside the name keeps the whole text")
        << Registry([](FakeRegistry& r) {
               Instance(r, "ACPI\\*PNP0501\\0000", "COM2", "Modem (COM2) link");
               Instance(r, "ACPI\\*PNP0501\\0001", "COM3", "Port (A) (COM3)");
               Instance(r, "ACPI\\*PNP0501\\0002", "COM5", " (COM5)");
           })
        << QList<SSerInfo>{Port("\\\\.\\COM2", "COM2", "Modem (COM2) link", false,
                                "Modem (COM2) link"),
                           Port("\\\\.\\COM3", "COM3", "Port (A) (COM3)", false, "Port (A) (COM3)"),
                           Port("\\\\.\\COM5", "COM5", " (COM5)", false, " (COM5)")}
        << QString();
}

void TestDiscoveryStrategies::discover()
{
    QFETCH(Scenario, scenario);
    QFETCH(QList<SSerInfo>, expected);
    QFETCH(QString, failure);

    FakeVersion version;
    version.ok = scenario.versionOk;
    version.info = scenario.version;
    version.error = scenario.versionError;
    FakeInterfaces interfaces;
    interfaces.script = scenario.interfaces;
    FakeRegistry registry;
    if (scenario.registry)
        scenario.registry(registry);

    QList<SSerInfo> ports = scenario.before;
    QString raised;
    try {
        ListSerialPorts(ports, {&version, &interfaces, scenario.registry ? &registry : nullptr});
    } catch (const DiscoveryError& error) {
        raised = error.text();
    }
    QCOMPARE(raised, failure);
    QVERIFY2(ports == expected,
             qPrintable("got\n" + Describe(ports) + "\nexpected\n" + Describe(expected)));
    QCOMPARE(interfaces.alive, 0);
    QCOMPARE(registry.OpenCount(), std::size_t(0));
}

QTEST_GUILESS_MAIN(TestDiscoveryStrategies)
#include "tst_discoverystrategies.moc"
