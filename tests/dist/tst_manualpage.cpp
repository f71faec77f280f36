// The manual page as man formats it: without a warning in a UTF-8 locale and in a C locale (ASCII),
// naming every button of the windows in both (a Korean label with its English gloss, the gloss
// alone in ASCII), and never hyphenating a word, so paths stay whole.
#include "res/DialogTemplate.h"

#include "support/Hangul.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

struct Formatted {
    QString text;
    QString warnings;
    int exitCode = -1;
};

// As man-db formats the page: preconv for its UTF-8, tbl for its table, plain text out.
Formatted Format(const QString& device, int width)
{
    QProcess groff;
    groff.start(QStringLiteral("groff"),
                {"-k", "-t", "-man", "-T" + device, "-ww", "-P-cbu",
                 QStringLiteral("-rLL=%1n").arg(width), QStringLiteral(ORBEX_MANPAGE_PATH)});
    if (!groff.waitForFinished(30000))
        return {};
    return {QString::fromUtf8(groff.readAllStandardOutput()),
            QString::fromUtf8(groff.readAllStandardError()), groff.exitCode()};
}

// The text as a reader reads it: lines joined, a word broken after its hyphen joined again.
QString Flowing(QString text)
{
    text.replace(QRegularExpression(QStringLiteral("-\\n\\s*")), QStringLiteral("-"));
    return text.simplified();
}

// Every button label of the four windows, each once, its line breaks as blanks.
QStringList ButtonLabels()
{
    QStringList labels;
    for (const res::DialogTemplate* dialog :
         {&res::MainDialogTemplate(), &res::PortSettingTemplate(), &res::SettingGuideTemplate(),
          &res::ComErrorTemplate()})
        for (const res::ControlTemplate& control : dialog->controls)
            if (control.kind == res::ControlKind::PushButton ||
                control.kind == res::ControlKind::DefPushButton)
                labels << control.text.simplified();
    labels << QStringLiteral("Disconnect"); // Connect's other text
    labels.removeDuplicates();
    return labels;
}

// The English gloss the page gives a Korean label: .Kb "LABEL" "GLOSS".
QString GlossOf(const QString& page, const QString& label)
{
    const QRegularExpression kb(
        QStringLiteral("^\\.Kb \"%1\" \"([^\"]+)\"").arg(QRegularExpression::escape(label)),
        QRegularExpression::MultilineOption);
    return kb.match(page).captured(1);
}

} // namespace

class TestManualPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void formatsWithoutWarning_data();
    void formatsWithoutWarning();
    void namesEveryButton_data();
    void namesEveryButton();
    void neverHyphenates();

private:
    QString m_page;
};

void TestManualPage::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("groff")).isEmpty())
        QSKIP("groff is not installed (groff-base)");
    QFile page(QStringLiteral(ORBEX_MANPAGE_PATH));
    QVERIFY2(page.open(QIODevice::ReadOnly), ORBEX_MANPAGE_PATH);
    m_page = QString::fromUtf8(page.readAll());
}

void TestManualPage::formatsWithoutWarning_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("UTF-8 locale") << "utf8";
    QTest::newRow("C locale") << "ascii";
    QTest::newRow("Latin-1 locale") << "latin1";
}

void TestManualPage::formatsWithoutWarning()
{
    QFETCH(QString, device);
    const Formatted formatted = Format(device, 80);
    QCOMPARE(formatted.exitCode, 0);
    QVERIFY2(formatted.warnings.isEmpty(), qPrintable(formatted.warnings));
    QVERIFY(formatted.text.contains(QStringLiteral("DESCRIPTION")));
}

void TestManualPage::namesEveryButton_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("UTF-8 locale") << "utf8";
    QTest::newRow("C locale") << "ascii";
}

void TestManualPage::namesEveryButton()
{
    QFETCH(QString, device);
    const QString text = Flowing(Format(device, 80).text);
    for (const QString& label : ButtonLabels()) {
        if (!hangul::HasHangul(label)) {
            QVERIFY2(text.contains(label), qPrintable(label));
            continue;
        }
        const QString gloss = GlossOf(m_page, label);
        QVERIFY2(!gloss.isEmpty() && !hangul::HasHangul(gloss),
                 qPrintable("no English gloss for " + label));
        const QString shown =
            device == QLatin1String("ascii") ? "[" + gloss + "]" : label + " (" + gloss + ")";
        QVERIFY2(text.contains(shown), qPrintable(shown));
    }
    if (device == QLatin1String("ascii")) {
        const auto nonAscii =
            std::find_if(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x7E; });
        QVERIFY2(nonAscii == text.end(), qPrintable(QString(*nonAscii)));
    }
}

void TestManualPage::neverHyphenates()
{
    // Hyphenation writes U+2010 at a line's end; a hyphen of the text itself stays "-".
    for (int width = 40; width <= 132; width += 4) {
        const QStringList lines = Format(QStringLiteral("utf8"), width).text.split(u'\n');
        for (const QString& line : lines)
            QVERIFY2(!line.endsWith(QChar(0x2010)),
                     qPrintable(QStringLiteral("%1 columns: %2").arg(width).arg(line)));
    }
}

QTEST_GUILESS_MAIN(TestManualPage)
#include "tst_manualpage.moc"
