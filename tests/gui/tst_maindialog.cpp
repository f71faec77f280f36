// The main window as the user first sees it, and its window-free handlers, through real widgets.
#include "app/COrbexDlg.h"
#include "dialog/CStaticPicture.h"
#include "dialog/ScrollbackView.h"
#include "res/ResourceIds.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <system_error>
#include <thread>

using namespace res;

namespace {

// Lists all item texts in order, whatever the current selection or the typed text.
QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// fromLatin1 maps each byte to one character, so bytes above ASCII survive the comparison one for
// one; an empty slot becomes "".
QStringList Slots(const CommandTable& table)
{
    QStringList texts;
    for (int i = 0; i < module::kSlotCount; ++i)
        texts << QString::fromLatin1(table.Text(i));
    return texts;
}

// Types text the way a user does: keys for ASCII, a committed input-method string for Hangul.
void Type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            // For ASCII, the key's character is sent as a key click.
            QTest::keyClick(widget, c.toLatin1());
        } else {
            // A non-ASCII character is committed through an input-method event, since no key click
            // can produce Hangul.
            QInputMethodEvent event;
            event.setCommitString(QString(c));
            QApplication::sendEvent(widget, &event);
        }
    }
}

} // namespace

class TestMainDialog : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and before each data row, so every case starts on a fresh,
    // shown window.
    void init();
    void cleanup();

    void windowFrame();
    void controlsStandWhereTheTemplatePutsThem();
    void tabOrderFollowsTheTemplate();
    void stateAfterStart();
    void comboItemsAreExact_data();
    void comboItemsAreExact();
    void backgroundIsLightBlue();
    void fillDefaults();
    void fillDefaultsRewritesPanesFromTheirMembers();
    void applyBuildsFromTheWidgets_data();
    void applyBuildsFromTheWidgets();
    void applyIsIgnoredWhileBusy();
    void ackCheckNeverComesEarly();
    void workerThatCannotStartEndsTheRunCleanly();
    void typedComboTextNeverSelectsAnItem_data();
    void typedComboTextNeverSelectsAnItem();
    void logosOpenTheMakersSite();
    void returnInFieldsClicksConnect_data();
    void returnInFieldsClicksConnect();
    void returnInAReadOnlyPaneDoesNothing();

private:
    std::unique_ptr<COrbexDlg> m_dlg;
};

void TestMainDialog::init()
{
    m_dlg = std::make_unique<COrbexDlg>();
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
}

void TestMainDialog::cleanup()
{
    // Resetting an already empty pointer does nothing, so a test that destroys the window itself
    // still ends cleanly.
    m_dlg.reset();
}

void TestMainDialog::windowFrame()
{
    QCOMPARE(m_dlg->windowTitle(), QStringLiteral("ORBEX-UTIL V01"));
    const Qt::WindowFlags flags = m_dlg->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(m_dlg->minimumSize(), m_dlg->maximumSize()); // fixed size, no sizing border
    // The template's 419 by 334 dialog units, converted with the window's own units.
    QCOMPARE(m_dlg->size(), m_dlg->units().ToPixels(419, 334));

    // The icon must carry all three sizes; another size on top of these is allowed.
    const QList<QSize> iconSizes = m_dlg->windowIcon().availableSizes();
    for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48)})
        QVERIFY2(iconSizes.contains(size), qPrintable(QString::number(size.width())));
}

void TestMainDialog::controlsStandWhereTheTemplatePutsThem()
{
    const DialogUnits& units = m_dlg->units();
    for (const auto& control : MainDialogTemplate().controls) {
        // Controls with a negative id are skipped, so only controls that have an id are looked up.
        if (control.id < 0)
            continue;
        QWidget* widget = m_dlg->GetDlgItem(control.id);
        QVERIFY2(widget, qPrintable(QString::number(control.id)));
        const QRect expected = units.ToPixels(control.x, control.y, control.cx, control.cy);
        const QRect actual = widget->geometry();
        QCOMPARE(actual.topLeft(), expected.topLeft());
        // Pictures keep their bitmap's size and combo boxes keep the field's height, so only the
        // top-left corner is compared for every kind.
        if (control.kind == ControlKind::Picture) {
            // A picture shows its bitmap at the bitmap's own size.
            const auto* picture = qobject_cast<CStaticPicture*>(widget);
            QVERIFY(picture && !picture->pixmap().isNull());
            QCOMPARE(actual.size(), picture->pixmap().size());
        } else if (control.kind == ControlKind::ComboBox) {
            QCOMPARE(actual.width(), expected.width()); // its height is the field's
        } else {
            QCOMPARE(actual.size(), expected.size());
        }
    }
    QCOMPARE(m_dlg->findChildren<QGroupBox*>().size(), 3);
    QCOMPARE(m_dlg->findChildren<CStaticPicture*>().size(), 8);
}

void TestMainDialog::tabOrderFollowsTheTemplate()
{
    // The ids of the tab-stop controls, in template order.
    QList<int> expected;
    for (const auto& control : MainDialogTemplate().controls)
        if (control.style & TabStop)
            expected << control.id;

    QList<int> chain;
    // The walk starts at Connect and goes once around the focus chain, noting each tab-stop id the
    // first time its widget is met. Because it starts at IDOK, the lists match only when IDOK is
    // the first tab stop in the template.
    QWidget* widget = m_dlg->GetDlgItem(IDOK);
    do {
        // Widgets with no tab-stop id, such as a combo box's inner line edit, add nothing to the
        // chain.
        for (int id : expected)
            if (m_dlg->GetDlgItem(id) == widget && !chain.contains(id))
                chain << id;
        widget = widget->nextInFocusChain();
    } while (widget != m_dlg->GetDlgItem(IDOK));
    QCOMPARE(chain, expected);
}

void TestMainDialog::stateAfterStart()
{
    // These four buttons start disabled; the next loop lists the controls that must start enabled.
    for (int id : {IDC_BTN_APPLY, IDC_BTN_FACTORY, IDC_BTN_SHOW_SETTINGS, IDC_BTN_SHOW_COMMANDS})
        QVERIFY2(!m_dlg->GetDlgItem(id)->isEnabled(), qPrintable(QString::number(id)));
    for (int id : {IDOK, IDCANCEL, IDC_BTN_PORT_SETTING, IDC_BTN_SETTING_GUIDE, IDC_BTN_CLEAR_SEND,
                   IDC_BTN_CLEAR_RECV, IDC_BTN_FILL_DEFAULTS, IDC_EDIT_ID, IDC_CB_POWER})
        QVERIFY2(m_dlg->GetDlgItem(id)->isEnabled(), qPrintable(QString::number(id)));

    QCOMPARE(m_dlg->Item<QPushButton>(IDOK)->text(), QStringLiteral("Connect"));
    QVERIFY(m_dlg->Item<QPushButton>(IDOK)->isDefault());
    auto* send = m_dlg->Item<QPlainTextEdit>(IDC_EDIT_SEND);
    QCOMPARE(send->lineWrapMode(), QPlainTextEdit::NoWrap);
    auto* recv = m_dlg->Item<ScrollbackView>(IDC_EDIT_RECV);
    QVERIFY(recv);
    // Both panes show both scroll bars at all times, even when they are empty.
    for (QAbstractScrollArea* pane : std::initializer_list<QAbstractScrollArea*>{send, recv}) {
        QCOMPARE(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
    QVERIFY(send->isReadOnly() && recv->isReadOnly());
    QVERIFY(send->toPlainText().isEmpty() && recv->toPlainText().isEmpty());
    // Typing into a read-only pane changes nothing.
    QTest::keyClicks(m_dlg->m_editRecv, QStringLiteral("abc"));
    QVERIFY(m_dlg->m_editRecv->toPlainText().isEmpty());

    QVERIFY(m_dlg->Item<QLineEdit>(IDC_EDIT_ID)->text().isEmpty());
    QVERIFY(!m_dlg->m_bPortOpen);
    QVERIFY(!m_dlg->m_bBusy);
    QVERIFY(!m_dlg->m_bAckSeen);
    QVERIFY(m_dlg->m_strRecv.IsEmpty() && m_dlg->m_strSend.isEmpty() && m_dlg->m_strId.isEmpty());
    // At start, focus is on Connect, the default button.
    QCOMPARE(m_dlg->focusWidget(), m_dlg->GetDlgItem(IDOK));
    QCOMPARE(m_dlg->Item<QPushButton>(IDC_BTN_FILL_DEFAULTS)->text(),
             QStringLiteral("Default 셋팅값으로\n 채우기"));
}

void TestMainDialog::comboItemsAreExact_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("items");
    QStringList channels, lengths;
    // "%02d" pads with zeros: 86 channel items from 00 to 85, and 26 length items from 01 to 26.
    for (int i = 0; i <= 85; ++i)
        channels << QString::asprintf("%02d", i);
    for (int i = 1; i <= 26; ++i)
        lengths << QString::asprintf("%02d", i);
    // The leading spaces in the power and baud items are part of their texts and are compared
    // exactly.
    QTest::newRow("RF output power")
        << IDC_CB_POWER << QStringList{"-20dBm", "-10dBm", " -5dBm", "  0dBm"};
    QTest::newRow("RF channel") << IDC_CB_CHANNEL << channels;
    QTest::newRow("RF data rate") << IDC_CB_DATA_RATE << QStringList{"250kbps(00)", "1Mbps(01)"};
    QTest::newRow("RF data length") << IDC_CB_DATA_LENGTH << lengths;
    QTest::newRow("UART baud rate")
        << IDC_CB_BAUD
        << QStringList{"  2,400 bps", "  4,800 bps", "  9,600 bps", " 14,400 bps", " 19,200 bps",
                       " 38,400 bps", " 57,600 bps", "115,200 bps", "230,400 bps"};
}

void TestMainDialog::comboItemsAreExact()
{
    QFETCH(int, id);
    QFETCH(QStringList, items);
    auto* combo = m_dlg->Item<QComboBox>(id);
    QCOMPARE(Items(combo), items);
    QVERIFY(combo->isEditable());
    // At start nothing is selected: index -1 and empty text.
    QCOMPARE(combo->currentIndex(), -1);
    QVERIFY(combo->currentText().isEmpty());
    // Typed text stays as typed: nothing is completed from the list.
    QTest::keyClicks(combo, QStringLiteral("0"));
    QCOMPARE(combo->currentText(), QStringLiteral("0"));
}

void TestMainDialog::backgroundIsLightBlue()
{
    const QImage image = m_dlg->grab().toImage();
    const DialogUnits& units = m_dlg->units();
    // Each spot must match this exact colour, with no tolerance.
    const QColor expected(237, 248, 250);
    // Points off every control: the corners, between the boxes, beside the Exit button.
    const QList<QPoint> spots = {
        {1, 1},
        {image.width() - 2, image.height() - 2},
        {units.ToPixelsX(3), units.ToPixelsY(200)},
        {units.ToPixelsX(330), units.ToPixelsY(275)},
        {units.ToPixelsX(20), units.ToPixelsY(320)},
    };
    for (const QPoint spot : spots)
        QCOMPARE(image.pixelColor(spot), expected);
}

void TestMainDialog::fillDefaults()
{
    m_dlg->OnFillDefaults();
    // Index 3 is the fourth power item, "  0dBm".
    QCOMPARE(m_dlg->m_cbPower->currentIndex(), 3);
    QCOMPARE(m_dlg->m_cbPower->currentText(), QStringLiteral("  0dBm"));
    QCOMPARE(m_dlg->m_cbChannel->currentText(), QStringLiteral("00"));
    QCOMPARE(m_dlg->m_cbDataRate->currentText(), QStringLiteral("250kbps(00)"));
    QCOMPARE(m_dlg->Item<QLineEdit>(IDC_EDIT_ID)->text(), QStringLiteral("RF"));
    QCOMPARE(m_dlg->m_cbDataLength->currentText(), QStringLiteral("01"));
    QCOMPARE(m_dlg->m_cbBaud->currentText(), QStringLiteral("115,200 bps"));

    // Filling in sends nothing and builds nothing: the table stays as it was.
    m_dlg->m_commands.Format(0, "untouched");
    m_dlg->OnFillDefaults();
    QCOMPARE(QByteArray(m_dlg->m_commands.Text(0)), QByteArray("untouched"));

    m_dlg->OnApplySetting();
    // PW03 pairs with power index 3 and BD07 with "115,200 bps" at baud index 7; the four slots
    // after the six commands stay empty.
    QCOMPARE(Slots(m_dlg->m_commands),
             (QStringList{"ORBEXPW03", "ORBEXCH00", "ORBEXDR00", "ORBEXIDRF", "ORBEXLL01",
                          "ORBEXBD07", "", "", "", ""}));
}

void TestMainDialog::fillDefaultsRewritesPanesFromTheirMembers()
{
    // The fill-in writes every bound text back, so a pane not read since shows its member again.
    m_dlg->m_editSend->setPlainText(QStringLiteral("typed but not read"));
    m_dlg->OnFillDefaults();
    QVERIFY(m_dlg->m_editSend->toPlainText().isEmpty());
}

void TestMainDialog::applyBuildsFromTheWidgets_data()
{
    QTest::addColumn<int>("comboId");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("expected");

    // The ten slots built from the defaults.
    const QStringList defaults = {"ORBEXPW03", "ORBEXCH00", "ORBEXDR00", "ORBEXIDRF", "ORBEXLL01",
                                  "ORBEXBD07", "",          "",          "",          ""};
    // Each variant empties one slot: slot 0 for the power and slot 3 for the ID.
    QStringList noPower = defaults;
    noPower[0].clear();
    QStringList noId = defaults;
    noId[3].clear();
    QStringList hangulId = defaults;
    // The ID bytes follow "ORBEXID" unchanged, one Latin-1 character per byte, to match Slots().
    hangulId[3] = QString::fromLatin1("ORBEXID\xb0\xa1");

    // A comboId of 0 means no combo box is typed over.
    QTest::newRow("defaults") << 0 << QString() << "RF" << defaults;
    QTest::newRow("power typed over with one character") << IDC_CB_POWER << "5"
                                                         << "RF" << noPower;
    // A field that does not show its selected item's label counts as having no selection.
    QTest::newRow("power text that is no item") << IDC_CB_POWER << "xx"
                                                << "RF" << noPower;
    // Typing another item's label is not taken as selecting that item; only the selected item's
    // own label keeps the command.
    QTest::newRow("power typed over with another item's label") << IDC_CB_POWER << "-20dBm"
                                                                << "RF" << noPower;
    QTest::newRow("power typed over with its own label") << IDC_CB_POWER << "  0dBm"
                                                         << "RF" << defaults;
    // Only a two-byte ID yields a command: one and three bytes leave slot 3 empty, and so do the
    // four bytes of two Hangul syllables.
    QTest::newRow("ID of one byte") << 0 << QString() << "R" << noId;
    QTest::newRow("ID of three bytes") << 0 << QString() << "RFX" << noId;
    QTest::newRow("Hangul ID of two bytes")
        << 0 << QString() << QString::fromUtf8("가") << hangulId;
    QTest::newRow("Hangul ID of four bytes") << 0 << QString() << QString::fromUtf8("가나") << noId;
}

void TestMainDialog::applyBuildsFromTheWidgets()
{
    QFETCH(int, comboId);
    QFETCH(QString, typed);
    QFETCH(QString, id);
    QFETCH(QStringList, expected);

    m_dlg->OnFillDefaults();
    if (comboId) {
        auto* combo = m_dlg->Item<QComboBox>(comboId);
        // selectAll makes the typed text replace the filled-in label instead of being appended to
        // it.
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), typed);
        QCOMPARE(combo->currentText(), typed);
    }
    auto* idEdit = m_dlg->Item<QLineEdit>(IDC_EDIT_ID);
    idEdit->selectAll();
    Type(idEdit, id);
    m_dlg->OnApplySetting();
    // m_strId takes the typed text even when slot 3 stays empty.
    QCOMPARE(m_dlg->m_strId, id);
    QCOMPARE(Slots(m_dlg->m_commands), expected);
}

void TestMainDialog::applyIsIgnoredWhileBusy()
{
    m_dlg->OnFillDefaults();
    m_dlg->Item<QLineEdit>(IDC_EDIT_ID)->setText(QStringLiteral("ab"));
    m_dlg->m_commands.Format(0, "untouched");
    // With m_bBusy set, OnApplySetting must return before reading anything, which the ID "RF" and
    // the untouched slot 0 show.
    m_dlg->m_bBusy = true;
    m_dlg->OnApplySetting();
    QCOMPARE(m_dlg->m_strId, QStringLiteral("RF")); // the controls were not even read
    QCOMPARE(QByteArray(m_dlg->m_commands.Text(0)), QByteArray("untouched"));
    // Cleared again before cleanup destroys the window.
    m_dlg->m_bBusy = false;
}

void TestMainDialog::workerThatCannotStartEndsTheRunCleanly()
{
    // The directory and the record file inside it are removed when the test ends.
    QTemporaryDir recordDir;
    const QString recordPath = recordDir.filePath(QStringLiteral("record.csv"));
    m_dlg->SetRecordPath(recordPath);
    QStringList messages;
    m_dlg->SetMessageBoxFunction([&](const QString& text, const QString&) { messages << text; });
    m_dlg->SetErrorHelpFunction([] {});
    // Throws std::system_error, which std::thread throws when it cannot start a thread.
    m_dlg->SetThreadStarter([](const std::function<void()>&) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    m_dlg->OnFillDefaults();
    m_dlg->OnApplySetting();
    // After the failed start the window must no longer be busy, and exactly one message must have
    // been shown.
    QVERIFY(!m_dlg->m_bBusy);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].startsWith(QStringLiteral("The configuration could not start")),
             qPrintable(messages[0]));
    QVERIFY(!m_dlg->AckTimerActive()); // no run, so no check either

    // The next press starts a run as usual.
    bool started = false;
    // This starter returns a thread that ends at once.
    m_dlg->SetThreadStarter([&](const std::function<void()>&) {
        started = true;
        return std::thread([] {});
    });
    m_dlg->OnApplySetting();
    QVERIFY(started);
    QVERIFY(m_dlg->m_bBusy); // the stand-in worker never clears it
    // Cleared by hand before the window is destroyed.
    m_dlg->m_bBusy = false;
    // The run that never started left no line; the one cut short by the window, one.
    m_dlg.reset();
    QFile record(recordPath);
    QVERIFY(record.open(QIODevice::ReadOnly));
    // Counts CRLF pairs in the whole file, so any other line written to it changes the total.
    QCOMPARE(record.readAll().count("\r\n"), 2);
}

void TestMainDialog::ackCheckNeverComesEarly()
{
    // About timing itself, so on the real clock: a reply in the last moments of the second
    // must still count, so the check may come late but never early.
    QElapsedTimer clock;
    // -1 marks that the check has not yet run.
    qint64 checkedAfterMs = -1;
    m_dlg->SetErrorHelpFunction([&] { checkedAfterMs = clock.elapsed(); });
    // Arms the timer three times in a row, and each run must wait at least kAckTimerMs.
    for (int arming = 0; arming < 3; ++arming) {
        checkedAfterMs = -1;
        // With m_bAckSeen false, the check finds no reply and calls the error-help function, which
        // records the time.
        m_dlg->m_bAckSeen = false;
        clock.start();
        m_dlg->SetAckTimer();
        // Polls the event loop for up to 10 seconds, so a check that never comes fails instead of
        // hanging.
        QTRY_VERIFY_WITH_TIMEOUT(checkedAfterMs >= 0, 10000);
        QVERIFY2(checkedAfterMs >= module::kAckTimerMs,
                 qPrintable(QString::number(checkedAfterMs)));
    }
}

void TestMainDialog::typedComboTextNeverSelectsAnItem_data()
{
    QTest::addColumn<bool>("defaultsFirst");
    QTest::addColumn<int>("comboId");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pressReturn");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("expected");

    // Each case runs twice: once leaving the field by Return and once leaving it by the click
    // only.
    for (const bool pressReturn : {false, true}) {
        const char* how = pressReturn ? "then Return" : "then focus to the button";
        QTest::addRow("empty channel, typed 05, %s", how)
            << false << IDC_CB_CHANNEL << "05" << pressReturn << module::kSlotChannel << "";
        // The field no longer shows the selected item: no command, rather than the hidden item.
        QTest::addRow("default channel, typed 12, %s", how)
            << true << IDC_CB_CHANNEL << "12" << pressReturn << module::kSlotChannel << "";
        QTest::addRow("default power, typed -10dBm, %s", how)
            << true << IDC_CB_POWER << "-10dBm" << pressReturn << module::kSlotPower << "";
        QTest::addRow("default channel, typed its own label 00, %s", how)
            << true << IDC_CB_CHANNEL << "00" << pressReturn << module::kSlotChannel << "ORBEXCH00";
    }
}

void TestMainDialog::typedComboTextNeverSelectsAnItem()
{
    QFETCH(bool, defaultsFirst);
    QFETCH(int, comboId);
    QFETCH(QString, typed);
    QFETCH(bool, pressReturn);
    QFETCH(int, slot);
    QFETCH(QString, expected);

    // Return clicks Connect; only the selection matters here, so Connect does nothing.
    m_dlg->Item<QPushButton>(IDOK)->disconnect(m_dlg.get());
    m_dlg->SetErrorHelpFunction([] {});
    // The window must be active for the focus changes below to take effect.
    m_dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    if (defaultsFirst)
        m_dlg->OnFillDefaults();
    auto* combo = m_dlg->Item<QComboBox>(comboId);
    const int selectedBefore = combo->currentIndex();
    combo->lineEdit()->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), typed);
    if (pressReturn)
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);

    // A real click on the button takes the focus from the field, just before the build.
    m_dlg->m_btnApply->setEnabled(true);
    QTest::mouseClick(m_dlg->m_btnApply, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), m_dlg->m_btnApply);
    QCOMPARE(combo->currentText(), typed);
    // The typed text must not change the selection, whether it matches an item or not.
    QCOMPARE(combo->currentIndex(), selectedBefore);
    QCOMPARE(QString::fromLatin1(m_dlg->m_commands.Text(slot)), expected);
}

void TestMainDialog::logosOpenTheMakersSite()
{
    QList<QUrl> opened;
    // The opener only records each URL, so no browser is started.
    m_dlg->SetUrlOpener([&](const QUrl& url) { opened << url; });
    for (int logo : {IDC_LOGO_1, IDC_LOGO_2, IDC_LOGO_3})
        QTest::mouseClick(m_dlg->GetDlgItem(logo), Qt::LeftButton);
    // Each of the three logos opens the same address, once per click.
    QCOMPARE(opened, QList<QUrl>(3, QUrl(QStringLiteral("http://www.example.com"))));

    // The other pictures do nothing when clicked.
    for (CStaticPicture* picture : m_dlg->findChildren<CStaticPicture*>())
        if (picture->bitmap() != IDB_LOGO_1 && picture->bitmap() != IDB_LOGO_2 &&
            picture->bitmap() != IDB_LOGO_3)
            QTest::mouseClick(picture, Qt::LeftButton);
    QCOMPARE(opened.size(), 3);
}

void TestMainDialog::returnInFieldsClicksConnect_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("ID edit") << IDC_EDIT_ID;
    QTest::newRow("power combo field") << IDC_CB_POWER;
    QTest::newRow("baud combo field") << IDC_CB_BAUD;
}

void TestMainDialog::returnInFieldsClicksConnect()
{
    QFETCH(int, id);
    auto* connectButton = m_dlg->Item<QPushButton>(IDOK);
    // Count the clicks only: what Connect does is tested with the serial link.
    connectButton->disconnect(m_dlg.get());
    QSignalSpy clicks(connectButton, &QPushButton::clicked);
    QWidget* field = m_dlg->GetDlgItem(id);
    // On a combo box the Return key goes to its line edit, which is the widget that takes focus.
    if (auto* combo = qobject_cast<QComboBox*>(field))
        field = combo->lineEdit();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(clicks.size(), 1);
    QVERIFY(m_dlg->isVisible()); // the dialog does not close
}

void TestMainDialog::returnInAReadOnlyPaneDoesNothing()
{
    auto* connectButton = m_dlg->Item<QPushButton>(IDOK);
    connectButton->disconnect(m_dlg.get());
    QSignalSpy clicks(connectButton, &QPushButton::clicked);
    m_dlg->m_editSend->setFocus();
    // Return in the read-only send pane must not click the default Connect button.
    QTest::keyClick(m_dlg->m_editSend, Qt::Key_Return);
    QCOMPARE(clicks.size(), 0);
}

QTEST_MAIN(TestMainDialog)
#include "tst_maindialog.moc"
