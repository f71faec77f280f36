// What a hostile or broken module's answer becomes on its way to a terminal: the bytes as the
// Receive pane decodes them, read by read, then every control shown as a visible escape.
#include "module/TerminalText.h"
#include "module/VisibleControls.h"

#include <QTest>

class TestVisibleControls : public QObject {
    Q_OBJECT
private slots:
    void hostileAnswers_data();
    void hostileAnswers();
    void everyControlIsEscaped();
    void utf8CapNeverCutsAnEscape_data();
    void utf8CapNeverCutsAnEscape();
};

void TestVisibleControls::hostileAnswers_data()
{
    QTest::addColumn<QByteArrayList>("reads"); // what the link hands over, read by read
    QTest::addColumn<QString>("shown");
    QTest::newRow("OSC 0 sets the window title")
        << QByteArrayList{"\x1b]0;owned\x07MOD OK\r\n"} << "\\e]0;owned\\aMOD OK\n";
    QTest::newRow("OSC 52 writes the clipboard")
        << QByteArrayList{"\x1b]52;c;cm0gLXJmIH4K\x1b\\"} << "\\e]52;c;cm0gLXJmIH4K\\e\\\\";
    QTest::newRow("CSI 2J clears the screen") << QByteArrayList{"\x1b[2J\x1b[H"} << "\\e[2J\\e[H";
    QTest::newRow("CSI 6n makes the terminal type into the shell")
        << QByteArrayList{"\x1b[6n"} << "\\e[6n";
    QTest::newRow("SGR 8 hides what follows")
        << QByteArrayList{"\x1b[8mnot acknowledged"} << "\\e[8mnot acknowledged";
    QTest::newRow("cursor up over a bench line")
        << QByteArrayList{"MOD\x1b[1A\x1b[2K\rCOM3\tacknowledged"}
        << "MOD\\e[1A\\e[2K\nCOM3\tacknowledged";
    QTest::newRow("a lone ESC at the end of a read")
        << QByteArrayList{"MOD OK\x1b", "[2J"} << "MOD OK\\e[2J";
    QTest::newRow("C1 CSI decoded from the line") << QByteArrayList{"\x80"
                                                                    "A"}
                                                  << "\\x80A";
    QTest::newRow("a byte 0x9b that is no character stays no control")
        << QByteArrayList{"\x9b"
                          "2J"}
        << QString(QChar(0xFFFD)) + "2J";
    QTest::newRow("NUL is dropped as the pane drops it")
        << QByteArrayList{QByteArray("MO\0D", 4)} << "MOD";
    QTest::newRow("BEL BS FF VT DEL and other C0")
        << QByteArrayList{"\x07\x08\x0c\x0b\x7f\x01\x1f"} << "\\a\\b\\f\\v\\x7f\\x01\\x1f";
    QTest::newRow("TAB and line ends stay") << QByteArrayList{"a\tb\r\nc\r"} << "a\tb\nc\n";
    QTest::newRow("a backslash is doubled") << QByteArrayList{"C:\\e"} << "C:\\\\e";
    QTest::newRow("Hangul in code page 949 passes untouched, split or not")
        << QByteArrayList{"MOD \xc7\xd1\xb1", "\xdb ID\xb0\xa1\r\n"}
        << QString::fromUtf8("MOD 한글 ID가\n");
}

void TestVisibleControls::hostileAnswers()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QString, shown);
    TerminalText text;
    QString escaped;
    for (const QByteArray& read : reads)
        escaped += VisibleControls::Escape(text.Decode(read.constData(), read.size()));
    QCOMPARE(escaped, shown);
}

// Whatever comes in, nothing a terminal obeys goes out but TAB, LF and CR.
void TestVisibleControls::everyControlIsEscaped()
{
    QString all;
    for (char16_t c = 0; c < 0x100; ++c)
        all += QChar(c);
    const QString escaped = VisibleControls::Escape(all);
    for (const QChar c : escaped) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        QVERIFY2(!control || u == u'\t' || u == u'\n' || u == u'\r',
                 qPrintable(QStringLiteral("U+%1 left raw").arg(int(u), 4, 16, QChar(u'0'))));
    }
    QVERIFY(escaped.contains(QLatin1String("\\0\\x01")));
    QVERIFY(escaped.contains(QLatin1String("\\x9f") + QChar(0xA0))); // NBSP is no control
}

void TestVisibleControls::utf8CapNeverCutsAnEscape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cap");
    QTest::addColumn<QByteArray>("kept");
    QTest::newRow("an escape that would straddle the cap is left out")
        << "ab\x1b[" << 3 << QByteArray("ab");
    QTest::newRow("an escape that fits is kept") << "ab\x1b[" << 4 << QByteArray("ab\\e");
    QTest::newRow("C1 as four bytes") << QString("x") + QChar(0x9b) << 4 << QByteArray("x");
    QTest::newRow("a Hangul syllable is never split")
        << QString::fromUtf8("a가") << 3 << QByteArray("a");
    QTest::newRow("a character beyond the BMP is never split")
        << QString::fromUtf8("a😀") << 4 << QByteArray("a");
    QTest::newRow("everything fits") << "MOD\x07" << 100 << QByteArray("MOD\\a");
}

void TestVisibleControls::utf8CapNeverCutsAnEscape()
{
    QFETCH(QString, text);
    QFETCH(int, cap);
    QFETCH(QByteArray, kept);
    QCOMPARE(VisibleControls::EscapeUtf8(text, cap), kept);
}

QTEST_GUILESS_MAIN(TestVisibleControls)
#include "tst_visiblecontrols.moc"
