// The Receive pane's scrollback: what the limit keeps, the token across dropped lines, the pane's
// caret and view after a drop, and the watcher's hand-off that no busy window holds up.
#include "app/COrbexDlg.h"
#include "dialog/ScrollbackText.h"
#include "dialog/ScrollbackView.h"
#include "res/ResourceIds.h"
#include "serial/CComm.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <future>

using namespace res;

namespace {

// A stream of numbered lines as the module sends them, and as the pane shows them.
QByteArray Lines(int from, int to, const char* end = "\r\n")
{
    QByteArray lines;
    for (int i = from; i < to; ++i)
        lines += "line " + QByteArray::number(i) + end;
    return lines;
}

QString Shown(int from, int to)
{
    return QString::fromLatin1(Lines(from, to, "\n"));
}

// Lines of exactly ten bytes each, their breaks included, numbered `from` to `to` - 1.
QString TenByteLines(int from, int to)
{
    QString lines;
    for (int i = from; i < to; ++i)
        lines += QStringLiteral("%1\n").arg(i, 9, 10, QLatin1Char('0'));
    return lines;
}

} // namespace

class TestScrollback : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void limitDropsWholeLinesFromTheTop_data();
    void limitDropsWholeLinesFromTheTop();
    void tokenOutlivesTheLinesThatHeldIt();
    void editingTheTextCountsTheTokenAsItNowIs();

    void paneKeepsTheNewestLines();
    void flagRuleHoldsAcrossATrim();
    void viewAndCaretAfterATrim();
    void clearAfterATrimStartsAfresh();
    void limitZeroKeepsEverything();
    void selectAllCopiesTheKeptText();

    void watcherGoesOnWhileTheWindowIsBusy();
    void abandonedHandOffReleasesAWaitingWatcher();

private:
    // Hands bytes to the window as the watcher's hand-off does on the GUI thread.
    void Receive(const QByteArray& bytes);

    std::unique_ptr<COrbexDlg> m_dialog;
};

void TestScrollback::init()
{
    m_dialog = std::make_unique<COrbexDlg>();
    m_dialog->SetMessageBoxFunction([](const QString&, const QString&) {});
    m_dialog->m_bAckSeen = false;
}

void TestScrollback::cleanup()
{
    m_dialog.reset();
}

void TestScrollback::Receive(const QByteArray& bytes)
{
    // No bytes make one notification with a count of 0.
    qsizetype at = 0;
    do {
        const QByteArray chunk = bytes.mid(at, qsizetype(g_comm.m_rxBuffer.size()));
        std::copy(chunk.begin(), chunk.end(), g_comm.m_rxBuffer.begin());
        m_dialog->OnCommReceived(int(chunk.size()));
        at += chunk.size();
    } while (at < bytes.size());
}

void TestScrollback::limitDropsWholeLinesFromTheTop_data()
{
    QTest::addColumn<qsizetype>("lines");
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<QStringList>("appended");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<qsizetype>("dropped");

    QTest::newRow("line limit, each line ended")
        << qsizetype{3} << qsizetype{0} << QStringList{"1\n2\n3\n4\n5\n"} << "3\n4\n5\n"
        << qsizetype{2};
    QTest::newRow("line limit, a last line still growing counts")
        << qsizetype{2} << qsizetype{0} << QStringList{"1\n2\n3"} << "2\n3" << qsizetype{1};
    QTest::newRow("lines joined across appends")
        << qsizetype{2} << qsizetype{0} << QStringList{"ab", "c\nde", "\nf"} << "de\nf"
        << qsizetype{1};
    QTest::newRow("byte limit, line breaks counted")
        << qsizetype{0} << qsizetype{10} << QStringList{"aaaa\nbbbb\ncccc\n"} << "bbbb\ncccc\n"
        << qsizetype{1};
    QTest::newRow("past the limit a sixteenth of it goes at once")
        << qsizetype{32} << qsizetype{0} << QStringList{Shown(0, 32), "x\n"} << Shown(3, 32) + "x\n"
        << qsizetype{3};
    QTest::newRow("not before the limit is passed")
        << qsizetype{32} << qsizetype{0} << QStringList{Shown(0, 31), "x\n"} << Shown(0, 31) + "x\n"
        << qsizetype{0};
    // 160 bytes: a sixteenth is ten, one line of these.
    QTest::newRow("past the byte limit a sixteenth of it goes at once")
        << qsizetype{0} << qsizetype{160} << QStringList{TenByteLines(0, 16), "x"}
        << TenByteLines(2, 16) + "x" << qsizetype{2};
    QTest::newRow("not before the byte limit is passed")
        << qsizetype{0} << qsizetype{160} << QStringList{TenByteLines(0, 16)} << TenByteLines(0, 16)
        << qsizetype{0};
    QTest::newRow("within both limits") << qsizetype{3} << qsizetype{100}
                                        << QStringList{"a\nb\n", "c"} << "a\nb\nc" << qsizetype{0};
    QTest::newRow("one line over the byte limit keeps its newest characters")
        << qsizetype{0} << qsizetype{4} << QStringList{"abcdefgh"} << "efgh" << qsizetype{0};
    QTest::newRow("a cut never splits a character")
        << qsizetype{0} << qsizetype{7} << QStringList{QString::fromUtf8("한글한글")}
        << QString::fromUtf8("한글") << qsizetype{0};
    QTest::newRow("no limit") << qsizetype{0} << qsizetype{0} << QStringList{Shown(0, 2000), "tail"}
                              << Shown(0, 2000) + "tail" << qsizetype{0};
}

void TestScrollback::limitDropsWholeLinesFromTheTop()
{
    QFETCH(qsizetype, lines);
    QFETCH(qsizetype, bytes);
    QFETCH(QStringList, appended);
    QFETCH(QString, kept);
    QFETCH(qsizetype, dropped);
    ScrollbackText text{QByteArray("MOD")};
    text.SetLimits(lines, bytes);
    qsizetype droppedInAll = 0;
    for (const QString& part : appended)
        droppedInAll += text.Append(part).dropped;
    QCOMPARE(text.ToString(), kept);
    QCOMPARE(droppedInAll, dropped);
    QCOMPARE(text.ByteSize(), kept.toUtf8().size());
    QCOMPARE(text.LineCount(), kept.count(QLatin1Char('\n')) + 1);
}

void TestScrollback::tokenOutlivesTheLinesThatHeldIt()
{
    ScrollbackText text{QByteArray("MOD")};
    text.SetLimits(1, 0);
    text.Append(u"xMO");
    QVERIFY(!text.HeldToken());
    text.Append(u"D\n"); // split across two appends
    QVERIFY(text.HeldToken());
    text.Append(u"a\nb\n");
    QCOMPARE(text.ToString(), QStringLiteral("b\n"));
    QVERIFY(text.HeldToken()); // dropped, still remembered
    text.Clear();
    QVERIFY(!text.HeldToken());
    text.Append(u"M\nOD\n"); // never whole on one line
    QVERIFY(!text.HeldToken());

    // A line cut at its front by the byte limit keeps the memory too.
    ScrollbackText cut{QByteArray("MOD")};
    cut.SetLimits(0, 5);
    cut.Append(u"MODabcde");
    QCOMPARE(cut.ToString(), QStringLiteral("abcde"));
    QVERIFY(cut.HeldToken());
    cut.SetText(u"abc");
    QVERIFY(!cut.HeldToken());
}

void TestScrollback::editingTheTextCountsTheTokenAsItNowIs()
{
    using P = ScrollbackText::Position;
    ScrollbackText text{QByteArray("MOD")};
    text.SetText(u"one MOD\ntwo");
    QVERIFY(text.HeldToken());
    text.Replace(P{0, 4}, P{0, 7}, u"xyz"); // the user overwrites it: nothing holds it now
    QCOMPARE(text.ToString(), QStringLiteral("one xyz\ntwo"));
    QVERIFY(!text.HeldToken());
    text.Replace(P{0, 7}, P{1, 0}, u"MO"); // joins two lines; the token appears across them
    QCOMPARE(text.ToString(), QStringLiteral("one xyzMOtwo"));
    QVERIFY(!text.HeldToken());
    text.Replace(P{0, 9}, P{0, 9}, u"D\n");
    QCOMPARE(text.ToString(), QStringLiteral("one xyzMOD\ntwo"));
    QVERIFY(text.HeldToken());
    QCOMPARE(text.Text(P{0, 7}, P{1, 2}), QStringLiteral("MOD\ntw"));
}

void TestScrollback::paneKeepsTheNewestLines()
{
    m_dialog->SetScrollbackLines(5);
    Receive(Lines(0, 100));
    QCOMPARE(m_dialog->m_editRecv->toPlainText(), Shown(95, 100));
    QCOMPARE(m_dialog->m_strRecv.ToString(), Shown(95, 100));
    // A line arriving in pieces is one line.
    Receive("par");
    Receive("tial\r");
    QCOMPARE(m_dialog->m_editRecv->toPlainText(), Shown(96, 100) + "partial\n");
}

void TestScrollback::flagRuleHoldsAcrossATrim()
{
    m_dialog->SetScrollbackLines(3);
    Receive("MOD OK PW03\r\n" + Lines(0, 10));
    QVERIFY(!m_dialog->m_editRecv->toPlainText().contains(QStringLiteral("MOD")));
    QVERIFY(m_dialog->m_bAckSeen);
    // Later notifications set the flag: the pane held the token since it was last cleared.
    m_dialog->m_bAckSeen = false;
    Receive("noise");
    QVERIFY(m_dialog->m_bAckSeen);
    m_dialog->m_bAckSeen = false;
    Receive(QByteArray());
    QVERIFY(m_dialog->m_bAckSeen);

    m_dialog->OnClearRecv();
    m_dialog->m_bAckSeen = false;
    Receive(Lines(0, 10));
    QVERIFY(!m_dialog->m_bAckSeen);
}

void TestScrollback::viewAndCaretAfterATrim()
{
    m_dialog->SetScrollbackLines(50);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    ScrollbackView* pane = m_dialog->m_editRecv;
    Receive(Lines(0, 40));
    QTRY_VERIFY(pane->verticalScrollBar()->maximum() > 0);
    // The user scrolls down and selects; the next trim shows the beginning again, caret there.
    pane->verticalScrollBar()->setValue(10);
    pane->SelectAll();
    Receive(Lines(40, 60));
    QCOMPARE(pane->CaretPosition(), 0);
    QVERIFY(pane->SelectedText().isEmpty());
    QCOMPARE(pane->TopLine(), 0);
    // Past 50 lines, down to 47: a sixteenth of the limit goes at once.
    QCOMPARE(pane->Text().Line(pane->TopLine()), QStringLiteral("line 13"));
    // The scroll range covers what is kept: 47 lines and the empty one after the last break.
    QTRY_COMPARE(pane->verticalScrollBar()->maximum(), 48 - pane->verticalScrollBar()->pageStep());
    QCOMPARE(pane->verticalScrollBar()->value(), 0);
}

void TestScrollback::clearAfterATrimStartsAfresh()
{
    m_dialog->SetScrollbackLines(4);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    Receive("MOD\r" + Lines(0, 30));
    QTest::mouseClick(m_dialog->Item<QPushButton>(IDC_BTN_CLEAR_RECV), Qt::LeftButton);
    ScrollbackView* pane = m_dialog->m_editRecv;
    QCOMPARE(pane->toPlainText(), QString());
    QVERIFY(m_dialog->m_strRecv.IsEmpty());
    QVERIFY(!m_dialog->m_strRecv.HeldToken());
    QCOMPARE(pane->verticalScrollBar()->maximum(), 0);
    QCOMPARE(pane->CaretPosition(), 0);
    // The limit still holds for what comes next.
    Receive(Lines(0, 6));
    QCOMPARE(pane->toPlainText(), Shown(2, 6));
}

void TestScrollback::limitZeroKeepsEverything()
{
    m_dialog->SetScrollbackLines(0);
    QCOMPARE(m_dialog->m_strRecv.LineLimit(), 0);
    QCOMPARE(m_dialog->m_strRecv.ByteLimit(), 0);
    Receive(Lines(0, 20000));
    QCOMPARE(m_dialog->m_editRecv->toPlainText(), Shown(0, 20000));

    // The window's default keeps a generous amount, bytes bounded too.
    COrbexDlg fresh;
    QCOMPARE(fresh.m_strRecv.LineLimit(), ScrollbackText::kDefaultLineLimit);
    QCOMPARE(fresh.m_strRecv.ByteLimit(), ScrollbackText::kDefaultByteLimit);
}

void TestScrollback::selectAllCopiesTheKeptText()
{
    m_dialog->SetScrollbackLines(3);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    Receive(Lines(0, 10));
    ScrollbackView* pane = m_dialog->m_editRecv;
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(pane->SelectedText(), Shown(7, 10));
    QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), Shown(7, 10));
}

void TestScrollback::watcherGoesOnWhileTheWindowIsBusy()
{
    // The watcher hands over many reads while the GUI thread runs no event: none waits for it.
    constexpr int kReads = 500;
    auto watcher = std::async(std::launch::async, [this] {
        for (int i = 0; i < kReads; ++i) {
            const QByteArray line = Lines(i, i + 1) + (i == 300 ? "MOD" : "");
            std::copy(line.begin(), line.end(), g_comm.m_rxBuffer.begin());
            m_dialog->CommReceived(int(line.size()));
        }
    });
    const bool wentOn = watcher.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    while (watcher.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents(); // release a watcher held up, before failing
    QVERIFY(wentOn);
    QVERIFY(!m_dialog->m_bAckSeen);
    // Then the window takes everything, in order.
    QString expected;
    for (int i = 0; i < kReads; ++i)
        expected += Shown(i, i + 1) + (i == 300 ? "MOD" : "");
    QTRY_COMPARE(m_dialog->m_editRecv->toPlainText(), expected);
    QVERIFY(m_dialog->m_bAckSeen);
}

void TestScrollback::abandonedHandOffReleasesAWaitingWatcher()
{
    // More than the hand-off holds: the watcher waits for the window, until the link's close
    // abandons what is pending.
    const QByteArray full(qsizetype(g_comm.m_rxBuffer.size()), 'x');
    std::atomic<int> handed{0};
    auto watcher = std::async(std::launch::async, [&] {
        for (int i = 0; i < 2000; ++i) {
            std::copy(full.begin(), full.end(), g_comm.m_rxBuffer.begin());
            m_dialog->CommReceived(int(full.size()));
            ++handed;
        }
    });
    QVERIFY(watcher.wait_for(std::chrono::milliseconds(500)) == std::future_status::timeout);
    QVERIFY(handed < 2000);
    m_dialog->CommAbandonPending();
    QVERIFY(watcher.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    QCoreApplication::processEvents();
    QVERIFY(m_dialog->m_editRecv->toPlainText().size() < 2000 * full.size());
}

QTEST_MAIN(TestScrollback)
#include "tst_scrollback.moc"
