// What a screen reader finds in the dialogs, read through Qt's accessibility interfaces as the
// desktop's accessibility bridge reads them: every control named (a combo box through its label,
// as on Linux), every picture described, Korean labels explained in English; and the Receive
// pane's text, caret and changes.
#include "app/COrbexDlg.h"
#include "demo/DemoPort.h"
#include "dialog/AccessibleScrollbackView.h"
#include "dialog/ScrollbackView.h"
#include "help/CComErrorDlg.h"
#include "help/COrbexSetting.h"
#include "ports/CPortSetting.h"
#include "res/ResourceIds.h"
#include "serial/CComm.h"

#include "gui/FakeRunClock.h"
#include "support/Hangul.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTestAccessibility>
#include <memory>

using namespace res;

namespace {

enum class Window { Main, PortSetting, SettingGuide, ErrorHelp };

} // namespace

Q_DECLARE_METATYPE(Window)

namespace {

// English enough to explain a Korean label: a few English words, though it may quote the label.
bool IsEnglish(const QString& text)
{
    static const QRegularExpression kWord(QStringLiteral("\\b[A-Za-z]{2,}\\b"));
    return text.count(kWord) >= 3;
}

// A control as a screen reader names it. Qt on Linux names a combo box after its current item and
// leaves its label to the label relation, which the screen reader speaks as the box's name.
QString SpokenName(QAccessibleInterface* iface)
{
    if (iface->role() != QAccessible::ComboBox)
        return iface->text(QAccessible::Name);
    for (const auto& [label, relation] : iface->relations(QAccessible::Label)) {
        QString name = label->text(QAccessible::Name);
        if (!name.isEmpty())
            return name;
    }
    return {};
}

// Parts of a control with no meaning of their own: a pane's viewport and the holders of its
// scroll bars (role Client, a "filler" to the bridge), and the scroll bars, which screen readers
// name by their direction.
bool IsPartOfAControl(const QAccessibleInterface* iface, int depth)
{
    return depth > 1 &&
           (iface->role() == QAccessible::Client || iface->role() == QAccessible::ScrollBar);
}

// Walks the shown part of a window's accessibility tree and lists what a screen reader user
// would miss: a control without a name, a picture without a description, a name in Korean
// without an English description, two controls of one kind with one name.
class TreeCheck {
public:
    explicit TreeCheck(QWidget& window) { Walk(QAccessible::queryAccessibleInterface(&window), 0); }

    const QStringList& Problems() const { return m_problems; }
    const QSet<QObject*>& Visited() const { return m_visited; }

private:
    void Walk(QAccessibleInterface* iface, int depth)
    {
        if (!iface || iface->state().invisible || IsPartOfAControl(iface, depth))
            return;
        if (iface->object())
            m_visited.insert(iface->object());
        const QString name = SpokenName(iface);
        const QString description = iface->text(QAccessible::Description);
        const QString what =
            QStringLiteral("%1 (role %2, %3)")
                .arg(name.isEmpty() ? QStringLiteral("?") : name)
                .arg(int(iface->role()))
                .arg(iface->object()
                         ? QString::fromLatin1(iface->object()->metaObject()->className())
                         : QStringLiteral("item"));
        if (name.isEmpty())
            m_problems << "no name: " + what;
        if (iface->role() == QAccessible::Graphic && description.isEmpty())
            m_problems << "a picture without a description: " + what;
        if (hangul::HasHangul(name) && !IsEnglish(description))
            m_problems << "a Korean name without an English description: " + what;
        const QString kindAndName = QString::number(int(iface->role())) + ' ' + name;
        // The items of a list are named by their texts, which the items' own lists keep apart.
        if (iface->role() != QAccessible::ListItem && m_kindsAndNames.contains(kindAndName))
            m_problems << "two controls of one kind with one name: " + what;
        m_kindsAndNames.insert(kindAndName);
        for (int i = 0; i < iface->childCount(); ++i)
            Walk(iface->child(i), depth + 1);
    }

    QStringList m_problems;
    QSet<QString> m_kindsAndNames;
    QSet<QObject*> m_visited;
};

// What a screen reader knows of a text from the changes it was told since `start`: the text, and
// where the caret went.
struct Told {
    QString text;
    int caret = 0;
};

Told Replay(const QObject* pane, Told told)
{
    for (const QAccessibleEvent* event : QTestAccessibility::events()) {
        if (event->object() != pane)
            continue;
        switch (event->type()) {
        case QAccessible::TextInserted: {
            const auto* inserted = static_cast<const QAccessibleTextInsertEvent*>(event);
            told.text.insert(inserted->changePosition(), inserted->textInserted());
            break;
        }
        case QAccessible::TextRemoved: {
            const auto* removed = static_cast<const QAccessibleTextRemoveEvent*>(event);
            told.text.remove(removed->changePosition(), removed->textRemoved().size());
            break;
        }
        case QAccessible::TextUpdated: {
            const auto* updated = static_cast<const QAccessibleTextUpdateEvent*>(event);
            told.text.replace(updated->changePosition(), updated->textRemoved().size(),
                              updated->textInserted());
            break;
        }
        case QAccessible::TextCaretMoved:
            told.caret = static_cast<const QAccessibleTextCursorEvent*>(event)->cursorPosition();
            break;
        default:
            break;
        }
    }
    return told;
}

// The recorded changes go; the recorder's own clear keeps them in memory.
void ForgetEvents()
{
    qDeleteAll(QTestAccessibility::events());
    QTestAccessibility::clearEvents();
}

QAccessibleTextInterface* TextOf(QWidget* widget)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->textInterface() : nullptr;
}

// Typed as a keyboard with the character on a key sends it, Hangul too.
void Type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

QString WholeText(QAccessibleTextInterface* text)
{
    return text->text(0, text->characterCount());
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void aNamelessControlIsFound();
    void receivePaneReadsTheModulesAnswer();
    void receivePaneTellsEveryChange_data();
    void receivePaneTellsEveryChange();
    void receivePaneLinesCaretAndPlaces();

private:
    QTemporaryDir m_workDir; // config.ini is looked for here
};

void TestAccessibility::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    // Records what the windows tell screen readers, in place of the desktop's bridge. Qt tells
    // only while a screen reader listens: on the offscreen platform never, so the changes are
    // checked in the run on an X server with the desktop's accessibility bus
    // (tests/gui/with-accessibility-bus), where Qt's bridge listens from the start.
    QTestAccessibility::initialize();
    // The panes made here on their own, outside a dialog, are read as the dialogs' are.
    AccessibleScrollbackView::InstallFactory();
    if (qEnvironmentVariableIsSet("ORBEX_TEST_ACCESSIBILITY_BUS"))
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    else if (!QAccessible::isActive())
        qInfo("No screen reader listens: what the Receive pane tells is not checked in this run");
}

void TestAccessibility::cleanupTestCase()
{
    ForgetEvents();
}

void TestAccessibility::init()
{
    ForgetEvents();
}

void TestAccessibility::everyControlIsNamed_data()
{
    QTest::addColumn<Window>("window");
    QTest::newRow("main window") << Window::Main;
    QTest::newRow("Port Setting") << Window::PortSetting;
    QTest::newRow("setting guide") << Window::SettingGuide;
    QTest::newRow("error help") << Window::ErrorHelp;
}

void TestAccessibility::everyControlIsNamed()
{
    QFETCH(Window, window);
    COrbexDlg main;
    std::unique_ptr<CTemplateDialog> dialog;
    switch (window) {
    case Window::Main:
        break;
    case Window::PortSetting: {
        auto portSetting = std::make_unique<CPortSetting>(&main);
        portSetting->m_pMainDlg = &main;
        portSetting->SetDiscovery([](QList<SSerInfo>& ports) {
            for (const char* name : {"serial (COM1)", "FTDI FT232R USB UART (COM33)"}) {
                SSerInfo port;
                port.friendlyName = QString::fromLatin1(name);
                ports.append(port);
            }
        });
        dialog = std::move(portSetting);
        break;
    }
    case Window::SettingGuide:
        dialog = std::make_unique<COrbexSetting>(&main);
        break;
    case Window::ErrorHelp:
        dialog = std::make_unique<CComErrorDlg>(&main);
        break;
    }
    CTemplateDialog& shown = dialog ? *dialog : main;
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));

    const TreeCheck check(shown);
    QVERIFY2(check.Problems().isEmpty(), qPrintable(check.Problems().join('\n')));
    // The walk reached every control the window shows.
    for (QWidget* control : shown.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control->isVisible())
            QVERIFY2(check.Visited().contains(control), control->metaObject()->className());
}

void TestAccessibility::aNamelessControlIsFound()
{
    // The check itself: a box without a label and a picture without words are both reported.
    QDialog window;
    window.setWindowTitle(QStringLiteral("window"));
    auto* box = new QComboBox(&window);
    box->addItems({QStringLiteral("a"), QStringLiteral("b")});
    box->setCurrentIndex(1); // named "b" by Qt, which is no label
    auto* picture = new QLabel(&window);
    picture->setPixmap(QPixmap(8, 8));
    picture->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList problems = TreeCheck(window).Problems();
    QCOMPARE(problems.filter(QStringLiteral("QComboBox")).size(), 1);
    QCOMPARE(problems.filter(QStringLiteral("a picture without a description")).size(), 1);
}

void TestAccessibility::receivePaneReadsTheModulesAnswer()
{
    DemoPort demo; // COM1 is a simulated module while it lives
    QVERIFY2(demo.IsRunning(), qPrintable(demo.ErrorString()));
    COrbexDlg dialog;
    dialog.UseComPortForThisRun(DemoPort::kComNumber);
    dialog.SetRunClock(std::make_shared<FakeRunClock>());
    dialog.SetMessageBoxFunction([](const QString& text, const QString&) {
        QFAIL(qPrintable(QStringLiteral("unexpected message: ") + text));
    });
    dialog.SetErrorHelpFunction([] { QFAIL("the module did not answer"); });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.Item<QPushButton>(IDOK), Qt::LeftButton);
    QVERIFY(g_comm.m_bOpen);

    QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(dialog.m_editRecv);
    QCOMPARE(pane->role(), QAccessible::EditableText);
    QCOMPARE(pane->text(QAccessible::Name), QStringLiteral("Receive data"));
    QAccessibleTextInterface* text = pane->textInterface();
    QVERIFY(text);
    const Told before{WholeText(text), text->cursorPosition()};
    ForgetEvents();

    QTest::mouseClick(dialog.Item<QPushButton>(IDC_BTN_SHOW_SETTINGS), Qt::LeftButton);
    const QString answer = QStringLiteral("MOD SS PW03 CH00 DR00 IDRF LL01 BD07");
    QTRY_VERIFY(WholeText(text).contains(answer));
    // Read line by line, as a screen reader does.
    int start = -1;
    int end = -1;
    const QString line = text->textAtOffset(int(WholeText(text).indexOf(answer)),
                                            QAccessible::LineBoundary, &start, &end);
    QCOMPARE(line.trimmed(), answer);
    QCOMPARE(text->text(start, end), line);
    // Every change was told as it came, so the screen reader's copy is the pane's text.
    if (QAccessible::isActive()) {
        const Told told = Replay(dialog.m_editRecv, before);
        QCOMPARE(told.text, WholeText(text));
        QCOMPARE(told.caret, text->cursorPosition());
    }
}

void TestAccessibility::receivePaneTellsEveryChange_data()
{
    // Steps: "append TEXT" (as the window appends what it received), "type TEXT", "key NAME",
    // "clear" (as the window's clear button), "set TEXT" (the text replaced whole).
    QTest::addColumn<int>("lineLimit");
    QTest::addColumn<int>("byteLimit");
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("answers arriving in pieces")
        << 0 << 0
        << QStringList{"append MOD OK PW03\n", "append MOD OK CH00\nMO", "append D OK DR00\n"};
    QTest::newRow("Hangul and a character beyond 16 bits")
        << 0 << 0
        << QStringList{"append 응답 \U0001F600 MOD\n", "append 끝", "key End", "key Left",
                       "type 한"};
    QTest::newRow("past the line limit")
        << 4 << 0 << QStringList{"append 1\n2\n3\n", "append 4\n5\n6\n", "append 7\n8\n9\n10\n"};
    QTest::newRow("one line longer than the byte limit")
        << 0 << 32
        << QStringList{"append 0123456789\n", "append abcdefghijklmnopqrstuvwxyzABCDEFGHIJ",
                       "append KLMNOP\n"};
    QTest::newRow("typing, deleting and selecting")
        << 0 << 0
        << QStringList{"type abc",      "key Left", "type 한",  "key Return",   "key Backspace",
                       "key SelectAll", "type x",   "key Home", "key ShiftEnd", "key Delete"};
    QTest::newRow("typing past the line limit")
        << 3 << 0 << QStringList{"append 1\n2\n3", "key CtrlEnd", "key Return",
                                 "type 4",         "key Return",  "type 5"};
    QTest::newRow("cleared and filled again")
        << 0 << 0 << QStringList{"append a\nb\n", "key CtrlEnd", "clear", "append c\n"};
    QTest::newRow("replaced whole")
        << 0 << 0 << QStringList{"append a\n", "set xyz\nw", "append q\n"};
}

void TestAccessibility::receivePaneTellsEveryChange()
{
    QFETCH(int, lineLimit);
    QFETCH(int, byteLimit);
    QFETCH(QStringList, steps);
    ScrollbackText content{QByteArray("MOD")};
    content.SetLimits(lineLimit, byteLimit);
    ScrollbackView pane;
    pane.SetText(&content);
    pane.setAccessibleName(QStringLiteral("Receive data"));
    pane.resize(300, 200);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QAccessibleTextInterface* text = TextOf(&pane);
    QVERIFY(text);
    ForgetEvents();

    const QMap<QString, QKeySequence> keys{
        {"Left", QKeySequence(Qt::Key_Left)},
        {"End", QKeySequence(Qt::Key_End)},
        {"Home", QKeySequence(Qt::Key_Home)},
        {"CtrlEnd", QKeySequence(Qt::CTRL | Qt::Key_End)},
        {"ShiftEnd", QKeySequence(Qt::SHIFT | Qt::Key_End)},
        {"Return", QKeySequence(Qt::Key_Return)},
        {"Backspace", QKeySequence(Qt::Key_Backspace)},
        {"Delete", QKeySequence(Qt::Key_Delete)},
        {"SelectAll", QKeySequence(QKeySequence::SelectAll)},
    };
    for (const QString& step : steps) {
        const QString verb = step.section(u' ', 0, 0);
        const QString argument = step.section(u' ', 1);
        if (verb == QLatin1String("append")) {
            pane.Appended(content.Append(argument));
        } else if (verb == QLatin1String("type")) {
            Type(&pane, argument);
        } else if (verb == QLatin1String("key")) {
            QVERIFY2(keys.contains(argument), qPrintable(step));
            QTest::keySequence(&pane, keys.value(argument));
        } else if (verb == QLatin1String("clear")) {
            content.Clear();
            pane.Refresh();
        } else if (verb == QLatin1String("set")) {
            pane.setPlainText(argument);
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
        // What a screen reader reads, and what it was told, matches the pane after every step.
        QCOMPARE(WholeText(text), pane.toPlainText());
        QCOMPARE(text->characterCount(), int(pane.toPlainText().size()));
        QCOMPARE(text->cursorPosition(), int(pane.CaretPosition()));
        if (QAccessible::isActive()) {
            const Told told = Replay(&pane, {});
            QCOMPARE(told.text, pane.toPlainText());
            QCOMPARE(told.caret, text->cursorPosition());
        }
        int start = 0;
        int end = 0;
        text->selection(0, &start, &end);
        QCOMPARE(text->text(start, end), pane.SelectedText());
    }
}

void TestAccessibility::receivePaneLinesCaretAndPlaces()
{
    ScrollbackView pane;
    pane.resize(400, 200);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    const QString whole = QStringLiteral("MOD SS PW03\nsecond 한글 line\n\nlast");
    pane.setPlainText(whole);
    QAccessibleTextInterface* text = TextOf(&pane);
    QVERIFY(text);
    QCOMPARE(text->characterCount(), int(whole.size()));

    // Every offset lies in one line, which ends with its line break; the lines, one after the
    // other, make the text.
    for (int offset = 0; offset <= whole.size(); ++offset) {
        int start = -1;
        int end = -1;
        const QString line = text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
        QCOMPARE(whole.mid(start, end - start), line);
        QVERIFY(start <= offset && (offset < end || end == whole.size()));
        QVERIFY(start == 0 || whole.at(start - 1) == u'\n');
        QVERIFY(!line.chopped(line.endsWith(u'\n') ? 1 : 0).contains(u'\n'));
    }
    QString joined;
    int start = 0;
    int end = 0;
    joined += text->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    for (QString next;
         !(next = text->textAfterOffset(start, QAccessible::LineBoundary, &start, &end)).isEmpty();)
        joined += next;
    QCOMPARE(joined, whole);
    QCOMPARE(
        text->textBeforeOffset(int(whole.indexOf(u'한')), QAccessible::LineBoundary, &start, &end),
        QStringLiteral("MOD SS PW03\n"));

    // A screen reader moves the caret and selects.
    const int secondLine = int(whole.indexOf(QStringLiteral("second")));
    text->setCursorPosition(secondLine + 3);
    QCOMPARE(pane.CaretPosition(), qsizetype(secondLine + 3));
    if (QAccessible::isActive())
        QCOMPARE(Replay(&pane, {}).caret, secondLine + 3);
    text->setSelection(0, secondLine, secondLine + 6);
    QCOMPARE(text->selectionCount(), 1);
    QCOMPARE(pane.SelectedText(), QStringLiteral("second"));
    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);

    // Where each character of the shown lines is drawn leads back to it.
    for (int offset = 0; offset <= whole.size(); ++offset) {
        const QRect place = text->characterRect(offset);
        QVERIFY2(place.isValid(), qPrintable(QString::number(offset)));
        QCOMPARE(text->offsetAtPoint(place.center()), offset);
    }
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
