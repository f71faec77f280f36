// The dialogs' font: the templates' face where it is installed, else the first of its stand-ins
// that is, else any font that draws Hangul; and on this machine, a font that draws every Korean
// text of the dialogs.
#include "dialog/DialogUnits.h"
#include "res/DialogTemplate.h"

#include "support/Hangul.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QTest>

namespace {

// Every text a template shows: caption, control texts and list items.
QStringList ShownTexts(const res::DialogTemplate& dialog)
{
    QStringList texts{dialog.caption};
    for (const res::ControlTemplate& control : dialog.controls)
        texts << control.text << control.items;
    return texts;
}

} // namespace

class TestDialogFont : public QObject {
    Q_OBJECT
private slots:
    void theFirstInstalledFamilyLeads_data();
    void theFirstInstalledFamilyLeads();
    void theDialogFontDrawsEveryKoreanText_data();
    void theDialogFontDrawsEveryKoreanText();
};

void TestDialogFont::theFirstInstalledFamilyLeads_data()
{
    QTest::addColumn<QStringList>("hangulFamilies");
    QTest::addColumn<QString>("leading");

    QTest::newRow("the face itself") << QStringList{"NanumMyeongjo", "Batang"} << "Batang";
    QTest::newRow("fonts-nanum") << QStringList{"NanumBarunGothic", "NanumGothic", "NanumMyeongjo"}
                                 << "NanumMyeongjo";
    QTest::newRow("fonts-noto-cjk")
        << QStringList{"Noto Sans CJK JP", "Noto Sans CJK KR", "Noto Serif CJK KR"}
        << "Noto Serif CJK KR";
    QTest::newRow("a sans stand-in only") << QStringList{"NanumGothic"} << "NanumGothic";
    QTest::newRow("named in another case") << QStringList{"nanummyeongjo"} << "NanumMyeongjo";
    QTest::newRow("no stand-in, another Hangul font")
        << QStringList{"Gowun Batang", "Gowun Dodum"} << "Gowun Batang";
    QTest::newRow("no Hangul font") << QStringList{} << QString::fromUtf8("바탕");
}

void TestDialogFont::theFirstInstalledFamilyLeads()
{
    QFETCH(QStringList, hangulFamilies);
    QFETCH(QString, leading);
    const QStringList families = DialogUnits::DialogFamilies(hangulFamilies);
    QCOMPARE(families.front(), leading);
    // The others stay behind it for the characters it lacks, each once.
    for (const QString& family : DialogUnits::DialogFamilies({}))
        QVERIFY2(families.contains(family), qPrintable(family));
    QStringList folded;
    for (const QString& family : families)
        folded << family.toCaseFolded();
    QCOMPARE(folded.removeDuplicates(), 0);
}

void TestDialogFont::theDialogFontDrawsEveryKoreanText_data()
{
    QTest::addColumn<const res::DialogTemplate*>("dialog");
    QTest::newRow("main window") << &res::MainDialogTemplate();
    QTest::newRow("Port Setting") << &res::PortSettingTemplate();
    QTest::newRow("setting guide") << &res::SettingGuideTemplate();
    QTest::newRow("error help") << &res::ComErrorTemplate();
}

void TestDialogFont::theDialogFontDrawsEveryKoreanText()
{
    QFETCH(const res::DialogTemplate*, dialog);
    if (!DialogUnits::HangulFontInstalled())
        QSKIP("No font with Hangul is installed (fonts-nanum or fonts-noto-cjk)");
    // The font the dialog units come from is the one that draws the labels, not a fallback.
    const QFont font = DialogUnits::DialogFont(dialog->fontPointSize);
    const QString family = QFontInfo(font).family();
    QVERIFY2(QFontDatabase::families(QFontDatabase::Korean).contains(family), qPrintable(family));
    const QRawFont raw = QRawFont::fromFont(QFont(family, dialog->fontPointSize));
    for (const QString& text : ShownTexts(*dialog))
        for (const char32_t c : text.toUcs4())
            if (hangul::IsHangul(c))
                QVERIFY2(raw.supportsCharacter(c), qPrintable(family + ": " + text));
}

QTEST_MAIN(TestDialogFont)
#include "tst_dialogfont.moc"
