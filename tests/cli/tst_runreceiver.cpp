// A run's receiver: the "MOD" it looks for may arrive split across the link's reads, a new run
// forgets what the last one left, and only text taken after the last command began answers it.
#include "run/RunReceiver.h"

#include <QTest>

#include <cstring>

class TestRunReceiver : public QObject {
    Q_OBJECT

private slots:
    void ackAcrossReads_data();
    void ackAcrossReads();
};

void TestRunReceiver::ackAcrossReads_data()
{
    // "|" marks a new run between two reads, "^" a command starting (as the transmission says).
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<bool>("ackSeen");
    QTest::newRow("whole") << QByteArrayList{"MOD OK PW03\r\n"} << true;
    QTest::newRow("MO then D") << QByteArrayList{"MO", "D OK PW03\r\n"} << true;
    QTest::newRow("M then OD") << QByteArrayList{"xM", "OD"} << true;
    QTest::newRow("one byte a read") << QByteArrayList{"M", "O", "D"} << true;
    QTest::newRow("MO then another then D") << QByteArrayList{"MO", "X", "D"} << false;
    QTest::newRow("MO, a new run, then D") << QByteArrayList{"MO", "|", "D"} << false;
    QTest::newRow("lower case") << QByteArrayList{"mo", "d"} << false;
    QTest::newRow("the first command answered, the last not")
        << QByteArrayList{"^", "MOD OK PW03\r\n", "^"} << false;
    QTest::newRow("MOD in the read taken just before the last command starts")
        << QByteArrayList{"^", "^", "MOD OK PW03\r\n", "^"} << false;
    QTest::newRow("MOD in the read taken as the last command has started")
        << QByteArrayList{"^", "^", "MOD OK PW03\r\n"} << true;
    QTest::newRow("MO before the last command, D after it")
        << QByteArrayList{"^", "MO", "^", "D OK CH00\r\n"} << true;
    QTest::newRow("after an earlier MOD any reply to the last command answers it")
        << QByteArrayList{"^", "MOD OK PW03\r\n", "^", "?"} << true;
    QTest::newRow("a read that shows nothing answers after an earlier MOD")
        << QByteArrayList{"^", "MOD OK PW03\r\n", "^", QByteArray(1, '\0')} << true;
    QTest::newRow("an earlier run's MOD answers nothing")
        << QByteArrayList{"^", "MOD OK PW03\r\n", "|", "^", "?"} << false;
}

void TestRunReceiver::ackAcrossReads()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(bool, ackSeen);
    CComm comm;
    RunReceiver receiver(comm);
    receiver.BeginRun();
    for (const QByteArray& read : reads) {
        if (read == "|") {
            receiver.BeginRun();
            continue;
        }
        if (read == "^") {
            receiver.Ack().CommandStarting();
            continue;
        }
        // What the watcher does: the chunk in the link's buffer, then the hand-off.
        std::memcpy(comm.m_rxBuffer.data(), read.constData(), static_cast<size_t>(read.size()));
        receiver.CommReceived(static_cast<int>(read.size()));
    }
    QCOMPARE(receiver.AckSeen(), ackSeen);
}

QTEST_GUILESS_MAIN(TestRunReceiver)
#include "tst_runreceiver.moc"
