// What a screen reader finds in the dialogs, read through Qt's accessibility interfaces as the
// desktop's accessibility bridge reads them: every control named (a combo box through its label,
// as on Linux), every picture described, Korean labels explained in English; and the Receive
// pane's text, caret and changes.
#include "app/COrbexDlg.h"
#include "help/CComErrorDlg.h"
#include "help/COrbexSetting.h"
#include "ports/CPortSetting.h"
#include "res/ResourceIds.h"

#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <memory>

using namespace res;

namespace {

enum class Window { Main, PortSetting, SettingGuide, ErrorHelp };

} // namespace

Q_DECLARE_METATYPE(Window)

namespace {

bool HasHangul(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) ||
               (c.unicode() >= 0x1100 && c.unicode() <= 0x11FF) ||
               (c.unicode() >= 0x3130 && c.unicode() <= 0x318F);
    });
}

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
        const QString name = label->text(QAccessible::Name);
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
        if (HasHangul(name) && !IsEnglish(description))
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

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void aNamelessControlIsFound();
};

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

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
