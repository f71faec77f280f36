// What received bytes and typed characters become, and how a line goes out paced.
#include "module/Cp949.h"
#include "module/PacedSender.h"
#include "module/TerminalText.h"

#include <QTest>

class TestTerminalText : public QObject {
    Q_OBJECT
private slots:
    void lineEnds_data();
    void lineEnds();
    void hangulSplitAcrossReadsJoinsUp();
    void resetDropsAHalfCharacter();
    void anyCutGivesTheDecodersText_data();
    void anyCutGivesTheDecodersText();
    void ackAcrossTheJoin_data();
    void ackAcrossTheJoin();
    void pacedLine();
    void pacedLineStopsWhenAsked();
};

void TestTerminalText::lineEnds_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("shown");
    QTest::newRow("OK CR LF is one line break") << QByteArray("OK\r\n") << "OK\n";
    QTest::newRow("lone LF gives nothing") << QByteArray("a\nb\n") << "ab";
    QTest::newRow("lone CR gives a line break") << QByteArray("a\rb") << "a\nb";
    QTest::newRow("LF CR is one line break") << QByteArray("a\n\rb") << "a\nb";
    QTest::newRow("CR CR is two") << QByteArray("\r\r") << "\n\n";
    QTest::newRow("NUL is dropped, the rest stays") << QByteArray("MO\0D ok", 7) << "MOD ok";
    QTest::newRow("only NULs") << QByteArray(3, '\0') << "";
    QTest::newRow("control bytes pass") << QByteArray("\x01\x7f") << "\x01\x7f";
    QTest::newRow("Hangul in CP949") << QByteArray("\xb0\xa1\r\n") << QString::fromUtf8("가\n");
    QTest::newRow("backslash stays a backslash") << QByteArray("C:\\") << "C:\\";
    QTest::newRow("extended Hangul") << QByteArray("\xc6\x52") << QString::fromUtf8("힣");
    QTest::newRow("nothing") << QByteArray() << "";
}

void TestTerminalText::lineEnds()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, shown);
    TerminalText text;
    QCOMPARE(text.Decode(received.constData(), received.size()), shown);
}

void TestTerminalText::hangulSplitAcrossReadsJoinsUp()
{
    TerminalText text;
    QString shown = text.Decode("A\xb0", 2);
    shown += text.Decode("\xa1"
                         "B",
                         2);
    QCOMPARE(shown, QString::fromUtf8("A가B"));
}

void TestTerminalText::resetDropsAHalfCharacter()
{
    TerminalText text;
    text.Decode("\xb0", 1);
    text.Reset();
    QCOMPARE(text.Decode("OK", 2), QStringLiteral("OK"));
}

void TestTerminalText::anyCutGivesTheDecodersText_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::newRow("plain ASCII") << QByteArray("MOD OK PW03\r\nMOD SS\r\n");
    QTest::newRow("trail byte is a letter") << QByteArray("a\xc6R b");
    QTest::newRow("trail byte after a dropped LF") << QByteArray("\xc6\nR");
    QTest::newRow("trail byte after a dropped NUL") << QByteArray("\xc6\0R", 4);
    QTest::newRow("lead byte then CR") << QByteArray("\xb0\rx");
    QTest::newRow("lead byte then a blank") << QByteArray("\xb0 x");
    QTest::newRow("two lead bytes") << QByteArray("\xb0\xb0\xa1z");
    QTest::newRow("Hangul, ASCII, Hangul") << QByteArray("\xb0\xa1MOD\xb0\xa1\r\n");
    QTest::newRow("ends on a lead byte") << QByteArray("ok\xb0");
    QTest::newRow("bytes no character uses") << QByteArray("\x80\xff\xc9"
                                                           "A");
}

// However the bytes are cut into reads, the pane gets what the code page 949 decoder makes of
// the whole stream with the line-end rules applied first: the fast way through ASCII runs agrees.
void TestTerminalText::anyCutGivesTheDecodersText()
{
    QFETCH(QByteArray, received);
    QByteArray filtered;
    for (char byte : received) {
        if (byte == '\r')
            filtered += '\n';
        else if (byte != '\n' && byte != '\0')
            filtered += byte;
    }
    const QString expected = Cp949::Decode(filtered);
    for (qsizetype cut = 0; cut <= received.size(); ++cut) {
        TerminalText text;
        QString shown = text.Decode(received.constData(), cut);
        shown += text.Decode(received.constData() + cut, received.size() - cut);
        QVERIFY2(shown == expected, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    // One byte per read, as a slow line delivers them.
    TerminalText text;
    QString shown;
    for (char byte : received)
        shown += text.Decode(&byte, 1);
    QCOMPARE(shown, expected);
}

void TestTerminalText::ackAcrossTheJoin_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("appended");
    QTest::addColumn<bool>("found");
    QTest::newRow("MO then D") << "xxMO"
                               << "D" << true;
    QTest::newRow("M then OD") << "M"
                               << "OD" << true;
    QTest::newRow("whole token in the new part") << ""
                                                 << "ok MOD" << true;
    QTest::newRow("token only in the old part is not looked for") << "MODxx"
                                                                  << "yy" << false;
    QTest::newRow("a line break splits it") << "MO"
                                            << "\nD" << false;
    QTest::newRow("lower case") << ""
                                << "mod" << false;
}

void TestTerminalText::ackAcrossTheJoin()
{
    QFETCH(QString, before);
    QFETCH(QString, appended);
    QFETCH(bool, found);
    QCOMPARE(TerminalText::AckAppearsAcross(before, appended), found);
}

void TestTerminalText::pacedLine()
{
    QList<QByteArray> writes;
    int pauses = 0;
    const auto write = [&](const char* bytes, unsigned count) {
        writes << QByteArray(bytes, count);
        return serial::WriteOutcome::Written();
    };
    const auto pause = [&](std::chrono::milliseconds ms) {
        ++pauses;
        return ms == std::chrono::milliseconds(10);
    };
    PacedSender::SendPaced("AB\rC\n", write, pause);
    QCOMPARE(writes, (QList<QByteArray>{"A", "B", "\n\r", "C", "\n"}));
    QCOMPARE(pauses, 5);

    // At most 99 characters of an unterminated line.
    writes.clear();
    const QByteArray longLine(150, 'x');
    PacedSender::SendPaced(longLine.constData(), write, pause);
    QCOMPARE(writes.size(), 99);
}

void TestTerminalText::pacedLineStopsWhenAsked()
{
    int writes = 0;
    PacedSender::SendPaced(
        "ORBEXPW03\n",
        [&](const char*, unsigned) {
            ++writes;
            return serial::WriteOutcome::Written();
        },
        [&](std::chrono::milliseconds) { return writes < 3; });
    QCOMPARE(writes, 3);
}

QTEST_APPLESS_MAIN(TestTerminalText)
#include "tst_terminaltext.moc"
