// The Port Setting dialog through its real widgets: what it shows, what it preselects from the
// main window's settings, and what Setting checks, reports and stores.
#include "app/COrbexDlg.h"
#include "dialog/CStaticPicture.h"
#include "ports/CPortSetting.h"
#include "ports/DiscoveryError.h"
#include "ports/LinuxVersionSource.h"
#include "ports/ListSerialPorts.h"
#include "ports/SysfsPortEnumerator.h"
#include "res/ResourceIds.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace res;

Q_DECLARE_METATYPE(PortSettings)

namespace {

// Builds settings from codes, with defaults port as given, baud 9, data bit 1, stop bit 0, flow 0
// and parity 0. Opened over Settings(0), the dialog is expected to show baud item 7 and data bit
// item 1. Parity comes last so most rows leave it at 0; the dialog has no box for it, and the
// "every box changed, parity kept" row expects it to pass through unchanged.
PortSettings Settings(int port, int baud = 9, int dataBit = 1, int stopBit = 0, int flow = 0,
                      int parity = 0)
{
    PortSettings s;
    s.port = port;
    s.parity = parity;
    s.baud = baud;
    s.dataBit = dataBit;
    s.stopBit = stopBit;
    s.flow = flow;
    return s;
}

// Turns UTF-8 literals into a QStringList, so the Korean row keeps its characters; an empty
// initializer gives an empty list.
QStringList Names(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list << QString::fromUtf8(name);
    return list;
}

// Item N of this list is "COM(N+1)", so item 4 is "COM5". The setting rows expect that pick to be
// stored as port code 4.
QStringList NumberedComNames()
{
    QStringList list;
    for (int n = 1; n <= 16; ++n)
        list << QStringLiteral("COM%1").arg(n);
    return list;
}

// Reads the items in index order, so a comparison checks both the texts and their order; an empty
// box gives an empty list.
QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A device tree with USB serial adapters ttyUSB0, ttyUSB1, ... (COM33, COM34, ...) carrying the
// maker and product strings given, for the system's own discovery to read.
class UsbAdapters {
public:
    // With m_count at 0, this makes ttyUSB0 under sys/devices/usb1/1-1/1-1:1.0/, then ttyUSB1
    // under 1-2 on the next call. The class entry reaches the port directory through its device
    // link, and the USB directory holds the id and string files. A failing QVERIFY returns from
    // this method only, leaving the later steps undone, so the caller checks
    // QTest::currentTestFailed.
    void Add(const QByteArray& manufacturer, const QByteArray& product)
    {
        // Uses m_count before the increment on the next line, so tty numbers start at 0 while USB
        // path numbers start at 1.
        const QString tty = QStringLiteral("ttyUSB%1").arg(m_count);
        const QString usb = Path(QStringLiteral("sys/devices/usb1/1-%1").arg(++m_count));
        const QString port = usb + QStringLiteral("/1-%1:1.0/").arg(m_count) + tty;
        QVERIFY(QDir().mkpath(port));
        QVERIFY(QDir().mkpath(Path(QStringLiteral("sys/class/tty/") + tty)));
        QVERIFY(QFile::link(port, Path(QStringLiteral("sys/class/tty/%1/device").arg(tty))));
        // Each file gets a trailing newline, as the strings are written verbatim with nothing
        // added by Write.
        Write(usb + QStringLiteral("/idVendor"), "0403\n");
        Write(usb + QStringLiteral("/manufacturer"), manufacturer + '\n');
        Write(usb + QStringLiteral("/product"), product + '\n');
    }

    // Runs ListSerialPorts with a SysfsPortEnumerator whose three roots all lie inside the
    // temporary directory. The result therefore depends only on the adapters added through Add.
    void Discover(QList<SSerInfo>& ports) const
    {
        LinuxVersionSource version;
        SysfsPortEnumerator enumerator(Path(QStringLiteral("sys/class/tty")),
                                       Path(QStringLiteral("dev")), Path(QStringLiteral("ports")));
        ListSerialPorts(ports, {&version, &enumerator, nullptr});
    }

private:
    // Every path is resolved inside m_dir, which QTemporaryDir removes by default when the object
    // is destroyed.
    QString Path(const QString& relative) const { return m_dir.filePath(relative); }
    static void Write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir m_dir;
    // Number of adapters added so far, which is also the index of the next ttyUSB name.
    int m_count = 0;
};

} // namespace

// Qt Test runs each private slot as a test, calling init before it and cleanup after it. Each
// _data slot supplies the rows for the slot of the same name.
class TestPortSetting : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void frameAndControls();
    void itemsAreExact_data();
    void itemsAreExact();
    void backgroundAndLabelsPicture();
    void portPreselection_data();
    void portPreselection();
    void linePreselection_data();
    void linePreselection();
    void setting_data();
    void setting();
    void deviceNamesHoldingComKeepTheirNumber_data();
    void deviceNamesHoldingComKeepTheirNumber();
    void messagesStartAfreshAtEveryPress();
    void cancelLeavesTheSettings_data();
    void cancelLeavesTheSettings();
    void discoveryFailureOpensWithAnEmptyList();
    void discoveryRunsOncePerOpening();
    void returnPressesSetting();

private:
    // Opens a dialog over the main window's settings, listing these port names.
    void Open(const PortSettings& settings, const QStringList& ports);
    // The same with the given discovery.
    void OpenWith(const PortSettings& settings, CPortSetting::Discovery discovery);

    // The main window whose m_settings the dialog preselects from and writes on a successful
    // Setting.
    std::unique_ptr<COrbexDlg> m_main;
    // Replaced on every Open, which drops the previous dialog.
    std::unique_ptr<CPortSetting> m_dlg;
    // Every text handed to the dialog's message box, in order; tests compare it to see which
    // checks failed and how often.
    QStringList m_messages;
    // Counts runs of the discovery that Open installs; discoveries passed to OpenWith directly are
    // not counted.
    int m_discoveries = 0;
};

void TestPortSetting::init()
{
    // A fresh main window per test, so settings stored by one test never reach the next.
    m_main = std::make_unique<COrbexDlg>();
    m_messages.clear();
    m_discoveries = 0;
}

void TestPortSetting::cleanup()
{
    // The dialog is released before the main window it was constructed with and points to through
    // m_pMainDlg.
    m_dlg.reset();
    m_main.reset();
}

void TestPortSetting::Open(const PortSettings& settings, const QStringList& ports)
{
    // The names are captured by copy because the lambda is stored in the dialog and may outlive
    // the ports argument. Each name becomes an SSerInfo with only friendlyName set, so the port
    // box should list exactly these names in this order.
    OpenWith(settings, [this, ports](QList<SSerInfo>& list) {
        ++m_discoveries;
        for (const QString& name : ports) {
            SSerInfo info;
            info.friendlyName = name;
            list.append(info);
        }
    });
}

void TestPortSetting::OpenWith(const PortSettings& settings, CPortSetting::Discovery discovery)
{
    // The settings are written before the dialog is built and shown, since the tests expect
    // preselection to reflect them at opening.
    m_main->m_settings = settings;
    m_dlg = std::make_unique<CPortSetting>(m_main.get());
    m_dlg->m_pMainDlg = m_main.get();
    m_dlg->SetDiscovery(std::move(discovery));
    // Installed before show, so messages raised while opening are recorded too, as in
    // discoveryFailureOpensWithAnEmptyList, and no blocking box appears.
    m_dlg->SetMessageBox([this](QWidget*, const QString& text) { m_messages << text; });
    m_dlg->show();
    // Waits until the window is exposed, so sizes, positions and grabbed pixels come from the
    // laid-out dialog.
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
}

void TestPortSetting::frameAndControls()
{
    Open(Settings(0), {});
    QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Port Setting"));
    // The expected size is 234 by 135 dialog units, converted with the dialog's own units, so the
    // check does not depend on the font.
    QCOMPARE(m_dlg->size(), m_dlg->units().ToPixels(234, 135));
    QVERIFY(!(m_dlg->windowFlags() & Qt::WindowMinimizeButtonHint));

    const auto* setting = m_dlg->Item<QPushButton>(IDOK);
    const auto* cancel = m_dlg->Item<QPushButton>(IDCANCEL);
    QCOMPARE(setting->text(), QStringLiteral("Setting"));
    // Being the default button is what lets Return in a box press Setting; see
    // returnPressesSetting.
    QVERIFY(setting->isDefault());
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));

    // Template order is tab order: Setting, Cancel, then the five boxes top to bottom.
    QList<QWidget*> chain;
    QWidget* w = m_dlg->GetDlgItem(IDOK);
    // At most 100 steps, so a focus chain that never yields seven widgets still ends. QLineEdit
    // widgets are skipped because each editable combo box holds one, which would otherwise be
    // counted besides its box.
    for (int step = 0; step < 100 && chain.size() < 7; ++step, w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus && !qobject_cast<QLineEdit*>(w))
            chain << w;
    QCOMPARE(chain, (QList<QWidget*>{m_dlg->GetDlgItem(IDOK), m_dlg->GetDlgItem(IDCANCEL),
                                     m_dlg->m_cbPort, m_dlg->m_cbBaudRate, m_dlg->m_cbDataBit,
                                     m_dlg->m_cbStopBit, m_dlg->m_cbFlowControl}));

    const DialogUnits& units = m_dlg->units();
    for (const auto& control : PortSettingTemplate().controls) {
        // Controls with a negative id are skipped, since GetDlgItem finds controls by id. Only
        // position and width are compared, not height.
        if (control.id < 0)
            continue;
        const QRect expected = units.ToPixels(control.x, control.y, control.cx, control.cy);
        QCOMPARE(m_dlg->GetDlgItem(control.id)->pos(), expected.topLeft());
        QCOMPARE(m_dlg->GetDlgItem(control.id)->width(), expected.width());
    }
    // Every box must be editable, which the setting rows depend on when they type into the fields.
    for (QComboBox* box : {m_dlg->m_cbPort, m_dlg->m_cbBaudRate, m_dlg->m_cbDataBit,
                           m_dlg->m_cbStopBit, m_dlg->m_cbFlowControl})
        QVERIFY(box->isEditable());
}

void TestPortSetting::itemsAreExact_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("items");
    // The items are compared character for character, including the leading blanks that pad each
    // rate to the width of "115,200".
    QTest::newRow("baud rate, with its \"pbs\"")
        << IDC_CB_BAUD_RATE
        << QStringList{"  2,400 bps", "  4,800 bps", "  9,600 bps", " 14,400 bps", " 19,200 bps",
                       " 38,400 bps", " 57,600 bps", "115,200 bps", "230,400 pbs"};
    QTest::newRow("data bit") << IDC_CB_DATA_BIT << QStringList{"7 bit", "8 bit"};
    QTest::newRow("stop bit") << IDC_CB_STOP_BIT << QStringList{"1", "2"};
    QTest::newRow("flow control") << IDC_CB_FLOW_CONTROL
                                  << QStringList{"None", "DTR/DSR", "RTS/CTS", "XON/XOFF"};
}

void TestPortSetting::itemsAreExact()
{
    QFETCH(int, id);
    QFETCH(QStringList, items);
    Open(Settings(0), {});
    QCOMPARE(Items(m_dlg->Item<QComboBox>(id)), items);
}

void TestPortSetting::backgroundAndLabelsPicture()
{
    Open(Settings(0), {});
    // Grabs the rendered dialog and samples pixels two in from the top-left and bottom-right
    // corners, so the background color must fill the whole area.
    const QImage shot = m_dlg->grab().toImage();
    QCOMPARE(shot.pixelColor(2, 2), QColor(237, 248, 250));
    QCOMPARE(shot.pixelColor(shot.width() - 3, shot.height() - 3), QColor(237, 248, 250));

    CStaticPicture* labels = nullptr;
    // Finds the picture by its bitmap id. If several match, the last one wins; if none does, the
    // QVERIFY below fails.
    for (auto* picture : m_dlg->findChildren<CStaticPicture*>())
        if (picture->bitmap() == IDB_PORT_LABELS)
            labels = picture;
    QVERIFY(labels);
    // Width and height 0 are passed only to convert the corner at dialog units (11, 17).
    QCOMPARE(labels->pos(), m_dlg->units().ToPixels(11, 17, 0, 0).topLeft());
    QVERIFY(!labels->pixmap().isNull());
    // Drawn at the size its control has in the template.
    QCOMPARE(labels->pixmap().size(), m_dlg->units().ToPixels(49, 85));
}

void TestPortSetting::portPreselection_data()
{
    // The port code is zero-based. The rows expect code N to find a name holding "(COM" N+1 ")",
    // with both parentheses and the same case. So code 2 finds "USB Serial Port (COM3)" but
    // neither "(COM33)" nor "COM3 adapter", and bare "COM1" to "COM16" never match.
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<int>("selected");

    QTest::newRow("port 2 finds COM3 after COM1")
        << 2 << Names({"Communications Port (COM1)", "USB Serial Port (COM3)"}) << 1;
    // When several names match, the row expects the last one to be selected, so the answer is
    // index 2 and not 0.
    QTest::newRow("the last matching name wins")
        << 2 << Names({"Adapter A (COM3)", "Other (COM4)", "Adapter B (COM3)"}) << 2;
    QTest::newRow("COM1 does not count inside COM12")
        << 0 << Names({"Communications Port (COM1)", "USB Serial Port (COM12)"}) << 0;
    QTest::newRow("COM3 alone does not find COM33")
        << 2 << Names({"FTDI FT232R USB UART (COM33)"}) << -1;
    QTest::newRow("names COM1 to COM16 never count") << 4 << NumberedComNames() << -1;
    QTest::newRow("a name that begins with the search text does not count")
        << 2 << Names({"COM3 adapter"}) << -1;
    QTest::newRow("case matters") << 0 << Names({"Port (com1)"}) << -1;
    QTest::newRow("Korean name") << 0 << Names({"통신 포트 (COM1)"}) << 0;
    QTest::newRow("no ports at all") << 0 << QStringList{} << -1;
    // Adding one to INT_MAX would overflow an int; this row expects no selection at all.
    QTest::newRow("an index too large for a COM number")
        << std::numeric_limits<int>::max() << Names({"Port (COM1)"}) << -1;
}

void TestPortSetting::portPreselection()
{
    QFETCH(int, port);
    QFETCH(QStringList, ports);
    QFETCH(int, selected);
    Open(Settings(port), ports);
    // The list itself must be the discovered names, unchanged and in discovery order.
    QCOMPARE(Items(m_dlg->m_cbPort), ports);
    QCOMPARE(m_dlg->m_cbPort->currentIndex(), selected);
    // With nothing selected, the editable field must also show no text.
    QCOMPARE(m_dlg->m_cbPort->currentText(), selected < 0 ? QString() : ports[selected]);
}

void TestPortSetting::linePreselection_data()
{
    QTest::addColumn<PortSettings>("settings");
    // Baud codes map to items while skipping 0 and 7: codes 1 to 6 give items 0 to 5, and codes 8,
    // 9 and 10 give items 6, 7 and 8. Codes without an item (0, 7, 12) fall back to item 7. Data
    // bit, stop bit and flow codes are item indexes, and codes out of range leave the box at -1
    // with empty text, with no fallback.
    QTest::addColumn<QList<int>>("selected"); // baud, data bit, stop bit, flow

    QTest::newRow("defaults") << Settings(0) << QList<int>{7, 1, 0, 0};
    for (const auto& [code, item] : std::initializer_list<std::pair<int, int>>{
             {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {8, 6}, {9, 7}, {10, 8}})
        QTest::addRow("baud code %d", code) << Settings(0, code) << QList<int>{item, 1, 0, 0};
    QTest::newRow("baud 0 (1,200) falls to 115,200") << Settings(0, 0) << QList<int>{7, 1, 0, 0};
    QTest::newRow("baud 7 (56,000) falls to 115,200") << Settings(0, 7) << QList<int>{7, 1, 0, 0};
    QTest::newRow("baud 12 from the file falls to 115,200")
        << Settings(0, 12) << QList<int>{7, 1, 0, 0};
    QTest::newRow("7 data bits, two stop bits, XON/XOFF")
        << Settings(0, 9, 0, 1, 3) << QList<int>{7, 0, 1, 3};
    QTest::newRow("flow 5 leaves its box empty")
        << Settings(0, 9, 1, 0, 5) << QList<int>{7, 1, 0, -1};
    QTest::newRow("data bit and stop bit 2 leave their boxes empty")
        << Settings(0, 9, 2, 2, 1) << QList<int>{7, -1, -1, 1};
}

void TestPortSetting::linePreselection()
{
    QFETCH(PortSettings, settings);
    QFETCH(QList<int>, selected);
    Open(settings, {});
    const QComboBox* boxes[] = {m_dlg->m_cbBaudRate, m_dlg->m_cbDataBit, m_dlg->m_cbStopBit,
                                m_dlg->m_cbFlowControl};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(boxes[i]->currentIndex(), selected[i]);
        // Checks the text as well as the index, so an unselected box must also show an empty
        // field.
        QCOMPARE(boxes[i]->currentText(),
                 selected[i] < 0 ? QString() : boxes[i]->itemText(selected[i]));
    }
}

// What the user does to each of the five boxes: "" leaves it, "=N" picks item N, "-" empties it,
// "+text" types text after what is there, "~text" replaces the text by typing; "!text" at the end
// then puts text into the field with no keystroke the box sees.
void TestPortSetting::setting_data()
{
    QTest::addColumn<PortSettings>("before");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("message"); // empty: Setting closes the dialog
    QTest::addColumn<PortSettings>("after");

    // Code 2 preselects item 1 of this list.
    const QStringList two = Names({"Communications Port (COM1)", "USB Serial Port (COM3)"});
    // Five empty actions leave every box as it was preselected.
    const QStringList none{"", "", "", "", ""};

    QTest::newRow("preselected port 2 is stored again")
        << Settings(2) << two << none << QString() << Settings(2);
    // Code 9 preselects nothing among bare COM names. Picking item 4, "COM5", is stored as port
    // code 4, which is the number minus one.
    QTest::newRow("COM5 picked from COM1 to COM16")
        << Settings(9) << NumberedComNames() << QStringList{"=4", "", "", "", ""} << QString()
        << Settings(4);
    // Baud code 0 opens on item 7, so pressing Setting stores code 9.
    QTest::newRow("baud 0 at open stores 115,200")
        << Settings(2, 0) << two << none << QString() << Settings(2, 9);
    QTest::newRow("baud 7 at open stores 115,200")
        << Settings(2, 7) << two << none << QString() << Settings(2, 9);
    // Picks COM3 (port 2), baud item 8 (code 10), data 0, stop 1 and flow 2. The parity value 2
    // has no box and is expected back unchanged.
    QTest::newRow("every box changed, parity kept")
        << Settings(0, 9, 1, 0, 0, 2) << two << QStringList{"=1", "=8", "=0", "=1", "=2"}
        << QString() << Settings(2, 10, 0, 1, 2, 2);
    QTest::newRow("items map to rate codes past the missing 56,000")
        << Settings(2) << two << QStringList{"", "=6", "", "", ""} << QString() << Settings(2, 8);
    // Flow code 5 opens with an empty flow box, so only that check fails. The dialog stays open
    // and the settings are unchanged.
    QTest::newRow("flow 5 at open: only flow is reported")
        << Settings(2, 9, 1, 0, 5) << two << none << "Flow Control must be selected!\n"
        << Settings(2, 9, 1, 0, 5);
    // All failures go into one message, one line each ending in "\n", in box order with port
    // first.
    QTest::newRow("port and flow empty: one message, in order")
        << Settings(0, 9, 1, 0, 5) << QStringList{} << none
        << "Port must be selected!\nFlow Control must be selected!\n"
        << Settings(0, 9, 1, 0, 5);
    QTest::newRow("all five emptied")
        << Settings(2) << two << QStringList{"-", "-", "-", "-", "-"}
        << "Port must be selected!\nBaud Rate must be selected!\nData Bit must be selected!\n"
           "Stop Bit must be selected!\nFlow Control must be selected!\n"
        << Settings(2);
    // These fields show text that no selected item carries. The row expects the four line boxes to
    // keep their old codes (7, 0, 1, 3) with no message, while the port box in that state is
    // reported, as the following rows show.
    QTest::newRow("typed text without a selection keeps the old codes")
        << Settings(2, 7, 0, 1, 3) << two << QStringList{"", "~9600", "~8", "~one", "~none"}
        << QString() << Settings(2, 7, 0, 1, 3);
    // "+0" turns "115,200 bps" into "115,200 bps0", so baud counts as unselected and its code
    // stays 0. By contrast, "baud 0 at open stores 115,200" stores 9.
    QTest::newRow("typing over a picked baud drops the pick")
        << Settings(2, 0) << two << QStringList{"", "+0", "", "", ""} << QString()
        << Settings(2, 0);
    QTest::newRow("typed port text without a selection")
        << Settings(7) << two << QStringList{"~COM3", "", "", "", ""} << "Port must be selected!\n"
        << Settings(7);
    QTest::newRow("typing over the selected port drops it")
        << Settings(2) << two << QStringList{"+x", "", "", "", ""} << "Port must be selected!\n"
        << Settings(2);
    // A field that shows other text than its selected item's label counts as having no selection.
    QTest::newRow("baud field showing another item's label keeps the old code")
        << Settings(2, 1) << two << QStringList{"", "=7!  9,600 bps", "", "", ""} << QString()
        << Settings(2, 1);
    QTest::newRow("data bit, stop bit and flow fields not showing their items")
        << Settings(2, 9, 0, 0, 0) << two << QStringList{"", "", "=1!7 bit", "=1!1", "=2!None"}
        << QString() << Settings(2, 9, 0, 0, 0);
    QTest::newRow("port field showing another port's name")
        << Settings(2) << two << QStringList{"=0!USB Serial Port (COM3)", "", "", "", ""}
        << "Port must be selected!\n"
        << Settings(2);
    QTest::newRow("a field showing its own item's label keeps the item")
        << Settings(2, 0) << two << QStringList{"", "!115,200 bps", "", "", ""} << QString()
        << Settings(2, 9);
    QTest::newRow("an empty port list")
        << Settings(2) << QStringList{} << none << "Port must be selected!\n"
        << Settings(2);
    // These rows expect the port code to come from the number after "COM" in the picked name.
    // Blanks and a sign before it and text after it are allowed, and the number minus one is
    // stored, for numbers 1 to 254 only. "Port COM +12x" gives 11 and "COM254" gives 253; COM0,
    // COM-3, COM255 and a number past the int range are reported.
    QTest::newRow("COM0 is no port")
        << Settings(2) << Names({"COM0"}) << QStringList{"=0", "", "", "", ""}
        << "Port must be selected!\n"
        << Settings(2);
    QTest::newRow("COM inside another word: ECOM adapter")
        << Settings(2) << Names({"ECOM adapter (COM4)"}) << QStringList{"=0", "", "", "", ""}
        << "Port must be selected!\n"
        << Settings(2);
    QTest::newRow("a name without COM")
        << Settings(2) << Names({"ttyUSB0"}) << QStringList{"=0", "", "", "", ""}
        << "Port must be selected!\n"
        << Settings(2);
    QTest::newRow("a negative COM number")
        << Settings(2) << Names({"Port COM-3"}) << QStringList{"=0", "", "", "", ""}
        << "Port must be selected!\n"
        << Settings(2);
    QTest::newRow("blanks and a sign before the number, text after it")
        << Settings(2) << Names({"Port COM +12x"}) << QStringList{"=0", "", "", "", ""} << QString()
        << Settings(11);
    QTest::newRow("the highest COM number a port can have")
        << Settings(2) << Names({"Port (COM254)"}) << QStringList{"=0", "", "", "", ""} << QString()
        << Settings(253);
    QTest::newRow("a COM number past what a port can have")
        << Settings(2) << Names({"Port (COM255)"}) << QStringList{"=0", "", "", "", ""}
        << "Port must be selected!\n"
        << Settings(2);
    QTest::newRow("a COM number past the integer range")
        << Settings(2) << Names({"Port (COM99999999999999999999)"})
        << QStringList{"=0", "", "", "", ""} << "Port must be selected!\n"
        << Settings(2);
}

void TestPortSetting::setting()
{
    QFETCH(PortSettings, before);
    QFETCH(QStringList, ports);
    QFETCH(QStringList, actions);
    QFETCH(QString, message);
    QFETCH(PortSettings, after);

    Open(before, ports);
    QComboBox* boxes[] = {m_dlg->m_cbPort, m_dlg->m_cbBaudRate, m_dlg->m_cbDataBit,
                          m_dlg->m_cbStopBit, m_dlg->m_cbFlowControl};
    for (int i = 0; i < 5; ++i) {
        // For "=7!  9,600 bps", shownAt is 2, the action is "=7" and the text put into the field
        // afterwards is "  9,600 bps".
        const qsizetype shownAt = actions[i].indexOf('!');
        const QString action = shownAt < 0 ? actions[i] : actions[i].left(shownAt);
        QLineEdit* edit = boxes[i]->lineEdit();
        if (action.startsWith('=')) {
            boxes[i]->setCurrentIndex(action.mid(1).toInt());
        } else if (action == "-") {
            // Clears the index and the text together, since an editable box keeps its field text
            // when its index is set to -1.
            boxes[i]->setCurrentIndex(-1);
            boxes[i]->clearEditText();
        } else if (action.startsWith('+') || action.startsWith('~')) {
            edit->setFocus();
            // "~" selects all so that typing replaces the text; "+" moves the cursor to the end
            // without selecting, so that typing appends.
            if (action.startsWith('~'))
                edit->selectAll();
            else
                edit->end(false);
            // Real key clicks go through the line edit's own handling, unlike setEditText below,
            // which sends no keystroke.
            QTest::keyClicks(edit, action.mid(1));
        }
        if (shownAt >= 0)
            boxes[i]->setEditText(actions[i].mid(shownAt + 1));
    }
    // The button is clicked rather than calling accept, so the dialog's own Setting handling runs.
    QTest::mouseClick(m_dlg->GetDlgItem(IDOK), Qt::LeftButton);

    if (message.isEmpty()) {
        // On failure, the messages are printed joined by "|".
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('|')));
        QCOMPARE(m_dlg->result(), int(IDOK));
        QVERIFY(!m_dlg->isVisible());
    } else {
        // Exactly one message box is expected, however many boxes failed, and the dialog stays
        // open.
        QCOMPARE(m_messages, QStringList{message});
        QVERIFY(m_dlg->isVisible());
    }
    // The settings are always compared, so a rejected Setting must leave every field of them
    // untouched.
    QCOMPARE(m_main->m_settings, after);
}

// Adapters found by the system's discovery whose own strings hold "COM": each is preselected for
// its number, and Setting stores that number again, whichever adapter the list holds.
void TestPortSetting::deviceNamesHoldingComKeepTheirNumber_data()
{
    QTest::addColumn<QByteArray>("manufacturer");
    QTest::addColumn<QByteArray>("product");

    QTest::newRow("USB Virtual COM Port")
        << QByteArray("STMicroelectronics") << QByteArray("USB Virtual COM Port");
    QTest::newRow("maker ELECOM") << QByteArray("ELECOM") << QByteArray("USB-Serial Converter");
    QTest::newRow("product COM2 cable") << QByteArray("Acme") << QByteArray("COM2 cable");
    QTest::newRow("a product that looks like another port's suffix")
        << QByteArray("Acme") << QByteArray("(COM1)");
}

void TestPortSetting::deviceNamesHoldingComKeepTheirNumber()
{
    QFETCH(QByteArray, manufacturer);
    QFETCH(QByteArray, product);
    UsbAdapters adapters;
    adapters.Add("FTDI", "FT232R USB UART"); // COM33
    // The middle adapter carries the row's strings; the two around it are identical, so only the
    // middle one can differ.
    adapters.Add(manufacturer, product);     // COM34
    adapters.Add("FTDI", "FT232R USB UART"); // COM35
    // A QVERIFY inside Add returns only from Add, so the test stops here if setting up the tree
    // failed.
    if (QTest::currentTestFailed())
        return;

    // Codes 32 to 34 are the adapters marked COM33 to COM35. Each opening should preselect item
    // code - 32, and Setting should store the same code again.
    for (int port : {32, 33, 34}) {
        // Captures adapters by reference, so every opening reads the same tree.
        OpenWith(Settings(port), [&adapters](QList<SSerInfo>& list) { adapters.Discover(list); });
        QCOMPARE(m_dlg->m_cbPort->count(), 3);
        QCOMPARE(m_dlg->m_cbPort->currentIndex(), port - 32);
        QTest::mouseClick(m_dlg->GetDlgItem(IDOK), Qt::LeftButton);
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('|')));
        QCOMPARE(m_main->m_settings.port, port);
        // Drops this dialog before the next opening builds a new one.
        m_dlg.reset();
    }
    // Picking the adapter from another preselection stores its number too.
    OpenWith(Settings(32), [&adapters](QList<SSerInfo>& list) { adapters.Discover(list); });
    // Moves the selection from item 0 (code 32) to the middle adapter, which is then expected to
    // be stored as 33.
    m_dlg->m_cbPort->setCurrentIndex(1);
    QTest::mouseClick(m_dlg->GetDlgItem(IDOK), Qt::LeftButton);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('|')));
    QCOMPARE(m_main->m_settings.port, 33);
}

void TestPortSetting::messagesStartAfreshAtEveryPress()
{
    // No ports and flow code 5, so every press fails on both port and flow.
    Open(Settings(2, 9, 1, 0, 5), {});
    auto* setting = m_dlg->GetDlgItem(IDOK);
    QTest::mouseClick(setting, Qt::LeftButton);
    QTest::mouseClick(setting, Qt::LeftButton);
    const QString both = "Port must be selected!\nFlow Control must be selected!\n";
    // Two presses give two identical messages, so text from the first press must not carry over
    // into the second.
    QCOMPARE(m_messages, (QStringList{both, both}));
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(m_main->m_settings, Settings(2, 9, 1, 0, 5));
}

void TestPortSetting::cancelLeavesTheSettings_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

void TestPortSetting::cancelLeavesTheSettings()
{
    QFETCH(QString, how);
    // Codes that differ from the defaults, including parity 4, so any write-back would show up in
    // the comparison.
    const PortSettings before = Settings(0, 3, 0, 1, 2, 4);
    Open(before, Names({"A (COM1)", "B (COM2)"}));
    // A failed Setting first, then every box changed.
    m_dlg->m_cbFlowControl->setCurrentIndex(-1);
    m_dlg->m_cbFlowControl->clearEditText();
    QTest::mouseClick(m_dlg->GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(m_messages.size(), 1);
    m_dlg->m_cbPort->setCurrentIndex(1);
    m_dlg->m_cbBaudRate->setCurrentIndex(8);
    m_dlg->m_cbDataBit->setCurrentIndex(1);
    m_dlg->m_cbStopBit->setCurrentIndex(0);
    m_dlg->m_cbFlowControl->setCurrentIndex(3);

    if (how == "cancel")
        QTest::mouseClick(m_dlg->GetDlgItem(IDCANCEL), Qt::LeftButton);
    else if (how == "esc")
        QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
    else
        m_dlg->close();
    // Polls, since closing may be handled through queued events.
    QTRY_VERIFY(!m_dlg->isVisible());
    // All three routes must end with IDCANCEL.
    QCOMPARE(m_dlg->result(), int(IDCANCEL));
    QCOMPARE(m_main->m_settings, before);
}

// Discovery appends one port and then throws. The test expects the error text shown once, the
// partial result dropped so the port box is empty, and the other boxes preselected as usual, with
// baud code 3 giving item 2.
void TestPortSetting::discoveryFailureOpensWithAnEmptyList()
{
    m_main->m_settings = Settings(0, 3);
    m_dlg = std::make_unique<CPortSetting>(m_main.get());
    m_dlg->m_pMainDlg = m_main.get();
    m_dlg->SetDiscovery([](QList<SSerInfo>& list) {
        SSerInfo partial;
        partial.friendlyName = "Found before the failure (COM1)";
        list.append(partial);
        throw DiscoveryError(QStringLiteral("SetupDiGetClassDevs failed. (err=2)"));
    });
    m_dlg->SetMessageBox([this](QWidget*, const QString& text) { m_messages << text; });
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));

    QCOMPARE(m_messages, QStringList{"SetupDiGetClassDevs failed. (err=2)"});
    QCOMPARE(m_dlg->m_cbPort->count(), 0);
    QCOMPARE(m_dlg->m_cbBaudRate->currentIndex(), 2); // the rest is preselected as ever
    QTest::mouseClick(m_dlg->GetDlgItem(IDOK), Qt::LeftButton);
    // With no port listed, Setting reports the missing port after the discovery error.
    QCOMPARE(m_messages.last(), QStringLiteral("Port must be selected!\n"));
}

void TestPortSetting::discoveryRunsOncePerOpening()
{
    Open(Settings(0), Names({"A (COM1)"}));
    QCOMPARE(m_discoveries, 1);
    // Hiding and showing the same dialog must not run discovery again.
    m_dlg->hide();
    m_dlg->show();
    // Flow is emptied so that Setting fails and the dialog stays open; a pressed Setting must not
    // rediscover either.
    m_dlg->m_cbFlowControl->setCurrentIndex(-1);
    m_dlg->m_cbFlowControl->clearEditText();
    QTest::mouseClick(m_dlg->GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(m_discoveries, 1);
    // Open builds a new dialog, and only that raises the count to 2.
    Open(Settings(0), Names({"A (COM1)"}));
    QCOMPARE(m_discoveries, 2);
}

void TestPortSetting::returnPressesSetting()
{
    Open(Settings(2), Names({"A (COM1)", "B (COM3)"}));
    // Item 0 is baud code 1, and port code 2 preselects "B (COM3)", so Return is expected to store
    // Settings(2, 1).
    m_dlg->m_cbBaudRate->setCurrentIndex(0);
    m_dlg->m_cbBaudRate->lineEdit()->setFocus();
    // Return in a box's field presses the default button, Setting.
    QTest::keyClick(m_dlg->m_cbBaudRate->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(!m_dlg->isVisible());
    QCOMPARE(m_dlg->result(), int(IDOK));
    QCOMPARE(m_main->m_settings, Settings(2, 1));
}

// QTEST_MAIN creates the application object the widgets need and runs every test slot.
QTEST_MAIN(TestPortSetting)
#include "tst_portsetting.moc"
