// The setting guide and the error help: pictures at their places on the light background, the
// ways to close them, and the guide opened from the main window without touching it.
#include "app/COrbexDlg.h"
#include "dialog/CStaticPicture.h"
#include "dialog/ScrollbackView.h"
#include "help/CComErrorDlg.h"
#include "help/COrbexSetting.h"
#include "res/ResourceIds.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using namespace res;

namespace {

const QColor kBackground(237, 248, 250);
const QColor kWarningRed(255, 0, 0);
const QColor kButtonFace(236, 233, 216);
// Both dialog ids double as data-row values; MakeDialog turns each back into its dialog class.
constexpr int kGuide = IDD_SETTING_GUIDE;
constexpr int kErrorHelp = IDD_COM_ERROR;
// Used both by RunModal and by the guide test on the main window, which ends whatever modal dialog
// is still active.
constexpr int kModalTimeoutMs = 20000; // a dialog still open by then has failed to close

// Any id other than kGuide yields the error help, so a row with a third id would still build a
// CComErrorDlg.
std::unique_ptr<CTemplateDialog> MakeDialog(int id)
{
    if (id == kGuide)
        return std::make_unique<COrbexSetting>();
    return std::make_unique<CComErrorDlg>();
}

// Returns the first picture whose bitmap id matches, or nullptr when the dialog has none, which
// the caller's QVERIFY then reports.
CStaticPicture* PictureOf(const QWidget& dialog, int bitmap)
{
    for (CStaticPicture* picture : dialog.findChildren<CStaticPicture*>())
        if (picture->bitmap() == bitmap)
            return picture;
    return nullptr;
}

// The text pictures; the two DIP-switch photographs have their own background.
bool IsTextPicture(int bitmap)
{
    // Any other bitmap id counts as a text picture, so the corner check also applies to bitmaps
    // added later unless they are listed here.
    return bitmap != IDB_GUIDE_DIP && bitmap != IDB_ERROR_DIP;
}

// Runs the dialog modally while `act` runs inside its event loop; returns the modal result.
// A dialog that does not close is ended with -1 after a while, so the test fails, not hangs.
int RunModal(CTemplateDialog& dialog, const std::function<void()>& act)
{
    // The zero-delay timer runs `act` only once DoModal's event loop is spinning; run before
    // DoModal, it would act on a dialog not yet shown. A failing QVERIFY returns from this lambda
    // only, so `act` is skipped and the guard ends the run.
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        act();
    });
    // The guard is connected with the dialog as context and lives until DoModal returns, so it can
    // fire only during this one modal run.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&] { dialog.done(-1); });
    guard.start(kModalTimeoutMs);
    // Returns the code passed to done(): IDOK or IDCANCEL from the dialog itself, or -1 from the
    // guard.
    return dialog.DoModal();
}

// Everything a user can see or the program keeps in the main window, as text.
QStringList Snapshot(const COrbexDlg& dlg)
{
    QStringList state;
    // Only direct children are listed, so a widget nested inside another child is not compared.
    for (const QWidget* w : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QString entry = QString::fromLatin1(w->metaObject()->className()) +
                        (w->isEnabled() ? " enabled" : " disabled") +
                        (w->isVisible() ? " visible" : " hidden");
        // The casts are separate ifs, so a widget that matches more than one type gets each part
        // appended in turn.
        if (const auto* b = qobject_cast<const QPushButton*>(w))
            entry += " text=" + b->text();
        if (const auto* e = qobject_cast<const QLineEdit*>(w))
            entry += " text=" + e->text();
        if (const auto* c = qobject_cast<const QComboBox*>(w))
            entry += QStringLiteral(" index=%1 text=").arg(c->currentIndex()) + c->currentText();
        if (const auto* p = qobject_cast<const QPlainTextEdit*>(w))
            entry += (p->isReadOnly() ? " read-only" : " writable") + QString(" text=") +
                     p->toPlainText();
        // ScrollbackView has its own cast, so the receive pane's text and read-only state are
        // recorded even if it does not derive from QPlainTextEdit.
        if (const auto* p = qobject_cast<const ScrollbackView*>(w))
            entry += (p->isReadOnly() ? " read-only" : " writable") + QString(" text=") +
                     p->toPlainText();
        state << entry;
    }
    // Besides the widgets, the dialog's members are recorded as well, so the guide must also leave
    // the port settings, flags, command table and strings unchanged.
    const PortSettings& s = dlg.m_settings;
    state << QStringLiteral("settings %1 %2 %3 %4 %5 %6")
                 .arg(s.port)
                 .arg(s.parity)
                 .arg(s.baud)
                 .arg(s.dataBit)
                 .arg(s.stopBit)
                 .arg(s.flow);
    // The busy and ack flags are read through load(); the port-open flag is read as a plain bool.
    state << QStringLiteral("flags busy=%1 ack=%2 open=%3")
                 .arg(dlg.m_bBusy.load())
                 .arg(dlg.m_bAckSeen.load())
                 .arg(dlg.m_bPortOpen);
    for (int i = 0; i < module::kSlotCount; ++i)
        state << QStringLiteral("slot %1 ").arg(i) + QString::fromLatin1(dlg.m_commands.Text(i));
    // The "|" separators keep the three strings apart, so text that moves from one member to
    // another still changes the entry.
    state << "strings " + dlg.m_strRecv.ToString() + "|" + dlg.m_strSend + "|" + dlg.m_strId;
    return state;
}

} // namespace

class TestHelpDialogs : public QObject {
    Q_OBJECT
private slots:
    void windowAndButton_data();
    void windowAndButton();
    void picturesStandAtTheirPlaces_data();
    void picturesStandAtTheirPlaces();
    void backgroundAroundThePictures_data();
    void backgroundAroundThePictures();
    void artworkColours_data();
    void artworkColours();
    void closing_data();
    void closing();
    void guideFromTheMainWindowChangesNothing_data();
    void guideFromTheMainWindowChangesNothing();
};

void TestHelpDialogs::windowAndButton_data()
{
    QTest::addColumn<int>("dialog");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("isDefault");
    // The guide's OK button is not the default button, while the error help's button is.
    QTest::newRow("setting guide") << kGuide << "QB-ORBEX Setting Help"
                                   << "OK" << false;
    QTest::newRow("error help") << kErrorHelp << QString::fromUtf8("설정 오류에 대한 도움말")
                                << QString::fromUtf8("확인") << true;
}

void TestHelpDialogs::windowAndButton()
{
    QFETCH(int, dialog);
    QFETCH(QString, caption);
    QFETCH(QString, button);
    QFETCH(bool, isDefault);
    // The dialog is never shown here; its size must equal the template's cx and cy converted
    // through the dialog's own units.
    const auto dlg = MakeDialog(dialog);
    QCOMPARE(dlg->windowTitle(), caption);
    QCOMPARE(dlg->size(),
             dlg->units().ToPixels(dlg->dialogTemplate().cx, dlg->dialogTemplate().cy));
    const QList<QPushButton*> buttons = dlg->findChildren<QPushButton*>();
    // Exactly one push button, and it must be the IDOK item; the dialog also has exactly one group
    // box.
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.front(), dlg->GetDlgItem(IDOK));
    QCOMPARE(buttons.front()->text(), button);
    QCOMPARE(buttons.front()->isDefault(), isDefault);
    QCOMPARE(dlg->findChildren<QGroupBox*>().size(), 1);
}

void TestHelpDialogs::picturesStandAtTheirPlaces_data()
{
    QTest::addColumn<int>("dialog");
    QTest::addColumn<int>("bitmap");
    QTest::addColumn<QPoint>("place"); // dialog units
    QTest::addColumn<QSize>("pixels"); // the bitmap's own size

    // Example: the guide's DIP photograph goes to ToPixelsX(84), ToPixelsY(39), yet keeps its 62
    // by 61 pixel size, because a picture is never scaled to its template size.
    QTest::newRow("guide: DIP switch in configuration mode")
        << kGuide << IDB_GUIDE_DIP << QPoint(84, 39) << QSize(62, 61);
    QTest::newRow("guide: step 1") << kGuide << IDB_GUIDE_STEP1 << QPoint(14, 15) << QSize(431, 24);
    QTest::newRow("guide: step 2") << kGuide << IDB_GUIDE_STEP2 << QPoint(12, 90) << QSize(408, 24);
    QTest::newRow("guide: step 3")
        << kGuide << IDB_GUIDE_STEP3 << QPoint(10, 132) << QSize(408, 24);
    QTest::newRow("guide: step 4") << kGuide << IDB_GUIDE_STEP4 << QPoint(7, 175) << QSize(388, 24);
    QTest::newRow("guide: step 5")
        << kGuide << IDB_GUIDE_STEP5 << QPoint(12, 217) << QSize(408, 24);
    QTest::newRow("error help: heading")
        << kErrorHelp << IDB_ERROR_HEADING << QPoint(20, 15) << QSize(329, 35);
    QTest::newRow("error help: step 1")
        << kErrorHelp << IDB_ERROR_STEP1 << QPoint(10, 54) << QSize(370, 35);
    QTest::newRow("error help: DIP switch in factory mode")
        << kErrorHelp << IDB_ERROR_DIP << QPoint(92, 81) << QSize(62, 61);
    QTest::newRow("error help: step 2")
        << kErrorHelp << IDB_ERROR_STEP2 << QPoint(6, 127) << QSize(410, 35);
    QTest::newRow("error help: step 3")
        << kErrorHelp << IDB_ERROR_STEP3 << QPoint(6, 156) << QSize(370, 35);
    QTest::newRow("error help: step 4")
        << kErrorHelp << IDB_ERROR_STEP4 << QPoint(6, 186) << QSize(422, 35);
}

void TestHelpDialogs::picturesStandAtTheirPlaces()
{
    QFETCH(int, dialog);
    QFETCH(int, bitmap);
    QFETCH(QPoint, place);
    QFETCH(QSize, pixels);
    const auto dlg = MakeDialog(dialog);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    // Each dialog holds six pictures, matching the six rows listed for it above.
    QCOMPARE(dlg->findChildren<CStaticPicture*>().size(), 6);

    const CStaticPicture* picture = PictureOf(*dlg, bitmap);
    QVERIFY(picture);
    QVERIFY(picture->isVisible());
    QVERIFY(!picture->pixmap().isNull());
    QCOMPARE(picture->pixmap().size(), pixels);
    // The position comes from dialog units, while the width and height come straight from the
    // bitmap.
    QCOMPARE(picture->geometry(),
             QRect(dlg->units().ToPixelsX(place.x()), dlg->units().ToPixelsY(place.y()),
                   pixels.width(), pixels.height()));
    // Shown whole: no picture runs past the window's edge.
    QVERIFY(dlg->rect().contains(picture->geometry()));
}

void TestHelpDialogs::backgroundAroundThePictures_data()
{
    QTest::addColumn<int>("dialog");
    QTest::newRow("setting guide") << kGuide;
    QTest::newRow("error help") << kErrorHelp;
}

void TestHelpDialogs::backgroundAroundThePictures()
{
    QFETCH(int, dialog);
    const auto dlg = MakeDialog(dialog);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    const QImage image = dlg->grab().toImage();
    // The first group box is the dialog's only one, as windowAndButton checks.
    const QRect frame = dlg->findChildren<QGroupBox*>().front()->geometry();
    // The button is widened by 3 pixels on every side, so points on its border are not compared.
    const QRect button = dlg->GetDlgItem(IDOK)->geometry().adjusted(-3, -3, 3, 3);
    const auto onFrameLine = [&](QPoint p) {
        // Points within 3 pixels outside the group box, and not inside its inner area (4 pixels in
        // at the sides and bottom, 12 at the top where the title sits), lie on the frame and are
        // skipped. Example: with the frame's top at y=100, every point from y=97 through y=111 is
        // skipped.
        const QRect outer = frame.adjusted(-3, -3, 3, 3), inner = frame.adjusted(4, 12, -4, -4);
        return outer.contains(p) && !inner.contains(p);
    };

    // Each picture gives 2 rings of 8 points, so six pictures offer at most 96 points.
    int sampled = 0;
    for (const CStaticPicture* picture : dlg->findChildren<CStaticPicture*>()) {
        const QRect r = picture->geometry();
        // A ring of points 2 and 6 pixels outside the picture, wherever no control stands.
        for (int d : {2, 6}) {
            const QRect ring = r.adjusted(-d, -d, d, d);
            const QList<QPoint> points = {ring.topLeft(),
                                          ring.topRight(),
                                          ring.bottomLeft(),
                                          ring.bottomRight(),
                                          {ring.center().x(), ring.top()},
                                          {ring.center().x(), ring.bottom()},
                                          {ring.left(), ring.center().y()},
                                          {ring.right(), ring.center().y()}};
            for (const QPoint p : points) {
                // Points outside the image, on the frame line or on the button carry their own
                // colours and are skipped.
                if (!image.rect().contains(p) || onFrameLine(p) || button.contains(p))
                    continue;
                // A ring point that falls on any picture, including the one being checked, is
                // skipped, because neighbouring pictures may come close enough to cover it.
                bool onOtherPicture = false;
                for (const CStaticPicture* other : dlg->findChildren<CStaticPicture*>())
                    onOtherPicture |= other->geometry().contains(p);
                if (onOtherPicture)
                    continue;
                // Exact match, with no tolerance, so a slightly different background shade fails.
                QCOMPARE(image.pixelColor(p), kBackground);
                ++sampled;
            }
        }
        // The text pictures' own corners carry the same colour, so they merge with it.
        if (IsTextPicture(picture->bitmap()))
            for (const QPoint p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                QCOMPARE(image.pixelColor(p), kBackground);
    }
    // More than 40 of the up to 96 points must be compared, so a layout that hides too many points
    // fails rather than passing with almost nothing checked.
    QVERIFY2(sampled > 40, qPrintable(QString::number(sampled)));
}

void TestHelpDialogs::artworkColours_data()
{
    QTest::addColumn<int>("bitmap");
    QTest::addColumn<bool>("red");    // the warning texts
    QTest::addColumn<bool>("button"); // a pictured button
    QTest::newRow("guide step 1") << IDB_GUIDE_STEP1 << false << false;
    QTest::newRow("guide step 2, Connect button") << IDB_GUIDE_STEP2 << false << true;
    QTest::newRow("guide step 3") << IDB_GUIDE_STEP3 << false << false;
    QTest::newRow("guide step 4, execute button") << IDB_GUIDE_STEP4 << false << true;
    QTest::newRow("guide step 5, the warning") << IDB_GUIDE_STEP5 << true << false;
    QTest::newRow("error heading, the warning") << IDB_ERROR_HEADING << true << false;
    QTest::newRow("error step 1") << IDB_ERROR_STEP1 << false << false;
    QTest::newRow("error step 2, two buttons") << IDB_ERROR_STEP2 << false << true;
    QTest::newRow("error step 3") << IDB_ERROR_STEP3 << false << false;
    QTest::newRow("error step 4, Setting Guide button") << IDB_ERROR_STEP4 << false << true;
}

void TestHelpDialogs::artworkColours()
{
    QFETCH(int, bitmap);
    QFETCH(bool, red);
    QFETCH(bool, button);
    // The bitmap file itself is read, not the dialog, so the counts do not depend on scaling or on
    // the background.
    const QImage image(BitmapPath(bitmap));
    QVERIFY(!image.isNull());
    // Only pixels exactly equal to each colour are counted; anti-aliased shades count toward none
    // of them.
    int black = 0, pureRed = 0, face = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            black += c == QColor(Qt::black);
            pureRed += c == kWarningRed;
            face += c == kButtonFace;
        }
    // Solid strokes of the text colour, never both colours in one text.
    QCOMPARE(pureRed > 20, red);
    QCOMPARE(black > 20, !red || button); // a pictured button's caption is black
    QCOMPARE(face > 200, button);
}

void TestHelpDialogs::closing_data()
{
    QTest::addColumn<int>("dialog");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    for (int dialog : {kGuide, kErrorHelp}) {
        const char* name = dialog == kGuide ? "guide" : "error help";
        QTest::addRow("%s: its button", name) << dialog << "button" << IDOK;
        QTest::addRow("%s: Enter", name) << dialog << "enter" << IDOK;
        QTest::addRow("%s: Return", name) << dialog << "return" << IDOK;
        QTest::addRow("%s: Esc", name) << dialog << "escape" << IDCANCEL;
        QTest::addRow("%s: close box", name) << dialog << "close" << IDCANCEL;
    }
}

void TestHelpDialogs::closing()
{
    QFETCH(int, dialog);
    QFETCH(QString, how);
    QFETCH(int, result);
    const auto dlg = MakeDialog(dialog);
    const int got = RunModal(*dlg, [&] {
        // Keys go to the widget that has focus when `act` runs, or to the dialog when nothing has
        // focus, so Enter, Return and Esc always reach the dialog.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : dlg.get();
        if (how == "button")
            QTest::mouseClick(dlg->Item<QPushButton>(IDOK), Qt::LeftButton);
        else if (how == "enter")
            QTest::keyClick(focus, Qt::Key_Enter);
        else if (how == "return")
            QTest::keyClick(focus, Qt::Key_Return);
        else if (how == "escape")
            QTest::keyClick(focus, Qt::Key_Escape);
        else
            dlg->close();
    });
    QCOMPARE(got, result);
    QVERIFY(!dlg->isVisible());
}

void TestHelpDialogs::guideFromTheMainWindowChangesNothing_data()
{
    QTest::addColumn<bool>("connected");
    QTest::newRow("disconnected") << false;
    QTest::newRow("connected") << true;
}

void TestHelpDialogs::guideFromTheMainWindowChangesNothing()
{
    QFETCH(bool, connected);
    // A real main window that is not modal: the guide is opened from it by clicking its button,
    // below.
    COrbexDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // A window with something in every field.
    dlg.OnFillDefaults();
    dlg.m_editRecv->setPlainText("MOD OK PW03");
    dlg.m_editSend->setPlainText("ORBEXSS00");
    if (connected) {
        // The connected state as the window shows it.
        dlg.m_bPortOpen = true;
        dlg.m_editSend->setReadOnly(false);
        dlg.m_editRecv->setReadOnly(false);
        dlg.m_btnPortSetting->setEnabled(false);
        for (QPushButton* b :
             {dlg.m_btnApply, dlg.m_btnFactory, dlg.m_btnShowSettings, dlg.m_btnShowCommands})
            b->setEnabled(true);
        dlg.Item<QPushButton>(IDOK)->setText("Disconnect");
    }
    // Snapshot is taken after all the setup, so only what happens during the guide's run can make
    // the two differ.
    const QStringList before = Snapshot(dlg);

    QString caption;
    bool ownedByMain = false;
    // Queued before the click, this runs inside the event loop that the guide's modal run spins.
    // QTRY_VERIFY keeps processing events until the guide is the active modal widget, then records
    // what it needs and clicks its OK.
    QTimer::singleShot(0, &dlg, [&] {
        QTRY_VERIFY(qobject_cast<COrbexSetting*>(QApplication::activeModalWidget()));
        auto* guide = qobject_cast<COrbexSetting*>(QApplication::activeModalWidget());
        caption = guide->windowTitle();
        // Captured while the guide exists, because after its run it is no longer among the
        // window's children.
        ownedByMain = guide->parentWidget() == &dlg;
        QTest::mouseClick(guide->Item<QPushButton>(IDOK), Qt::LeftButton);
    });
    QTimer guard;
    guard.setSingleShot(true);
    // Ends whatever dialog is then modal with -1, so a guide that never closes cannot hang the
    // test.
    connect(&guard, &QTimer::timeout, &dlg, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->done(-1);
    });
    guard.start(kModalTimeoutMs);
    // The values read by the lambda are set before this click returns, provided the guide's run
    // ends within the click's handler.
    QTest::mouseClick(dlg.Item<QPushButton>(IDC_BTN_SETTING_GUIDE), Qt::LeftButton);
    // Stopped here, so it cannot end a dialog after the click has already returned.
    guard.stop();

    QCOMPARE(caption, QStringLiteral("QB-ORBEX Setting Help"));
    QVERIFY(ownedByMain);
    QVERIFY(dlg.findChildren<COrbexSetting*>().isEmpty()); // released after its run
    // The whole state recorded earlier must come back unchanged in every entry.
    QCOMPARE(Snapshot(dlg), before);
}

QTEST_MAIN(TestHelpDialogs)
#include "tst_helpdialogs.moc"
