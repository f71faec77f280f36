// The configuration builder's selection rules, as one table of cases.
#include "module/CommandBuilder.h"
#include "module/Cp949.h"

#include <QTest>

// Lets ModuleSelections serve as a QTest data column in build_data and be fetched with QFETCH in
// build.
Q_DECLARE_METATYPE(ModuleSelections)

namespace {

// The index comes second in the braces, after the text length. The default of six text bytes gives
// a selection with text; the one-character case shows that one byte or none leaves the slot empty
// despite a valid index.
ComboSelection Picked(int index, qsizetype textBytes = 6)
{
    return {textBytes, index};
}

// These are the selections the module defaults stand for. Build turns them into the six-command
// table of the "module defaults" row.
ModuleSelections Defaults()
{
    ModuleSelections s;
    s.power = Picked(3);
    s.channel = Picked(0, 2);
    s.dataRate = Picked(0, 11);
    s.id = "RF";
    s.dataLength = Picked(0, 2);
    s.baud = Picked(7, 11);
    return s;
}

// Reads every slot through Text. Latin-1 maps each byte to one character, so a slot's bytes
// compare one for one with the expected strings.
QStringList Slots(const CommandTable& table)
{
    QStringList texts;
    for (int i = 0; i < module::kSlotCount; ++i)
        texts << QString::fromLatin1(table.Text(i));
    return texts;
}

// Ten slot texts: the given six, then four empty ones.
QStringList Expect(const QStringList& six)
{
    return six + QStringList{"", "", "", ""};
}

} // namespace

class TestCommandBuilder : public QObject {
    Q_OBJECT
private slots:
    void build_data();
    void build();
    void rebuildForgetsEarlierSelections();
    void garbageSlotsAreCleared();
    void idIsTwoExactCp949Bytes_data();
    void idIsTwoExactCp949Bytes();
};

void TestCommandBuilder::build_data()
{
    QTest::addColumn<ModuleSelections>("selections");
    QTest::addColumn<QStringList>("expected");

    // A default-constructed ModuleSelections must fill no slot at all, the ID included.
    QTest::newRow("nothing selected at start")
        << ModuleSelections{} << Expect({"", "", "", "", "", ""});
    QTest::newRow("module defaults")
        << Defaults()
        << Expect({"ORBEXPW03", "ORBEXCH00", "ORBEXDR00", "ORBEXIDRF", "ORBEXLL01", "ORBEXBD07"});

    // Index 0 of every list. The data length comes out as LL01, one more than its index, while the
    // other slots carry the index itself. The ID stays empty because only these fields are set.
    ModuleSelections first;
    first.power = first.channel = first.dataRate = first.dataLength = first.baud = Picked(0);
    QTest::newRow("first items") << first
                                 << Expect({"ORBEXPW00", "ORBEXCH00", "ORBEXDR00", "", "ORBEXLL01",
                                            "ORBEXBD00"});

    // The highest index each list accepts. Data length 25 becomes LL26 by the same plus-one rule.
    ModuleSelections last;
    last.power = Picked(3);
    last.channel = Picked(85);
    last.dataRate = Picked(1);
    last.dataLength = Picked(25);
    last.baud = Picked(8);
    QTest::newRow("last items") << last
                                << Expect({"ORBEXPW03", "ORBEXCH85", "ORBEXDR01", "", "ORBEXLL26",
                                           "ORBEXBD08"});

    // One past each last valid index empties that slot rather than clamping it to the last item.
    ModuleSelections past;
    past.power = Picked(4);
    past.channel = Picked(86);
    past.dataRate = Picked(2);
    past.dataLength = Picked(26);
    past.baud = Picked(9);
    QTest::newRow("indexes past the lists") << past << Expect({"", "", "", "", "", ""});

    ModuleSelections negative;
    negative.power = negative.channel = negative.dataRate = negative.dataLength = negative.baud =
        Picked(-1);
    QTest::newRow("text but no selection") << negative << Expect({"", "", "", "", "", ""});

    // The int minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit an
    // int. Out-of-range indexes blank only their own slots and leave the defaults intact.
    ModuleSelections huge = Defaults();
    huge.channel = Picked(-2147483647 - 1);
    huge.baud = Picked(2147483647);
    QTest::newRow("extreme indexes")
        << huge << Expect({"ORBEXPW03", "", "ORBEXDR00", "ORBEXIDRF", "ORBEXLL01", ""});

    ModuleSelections oneChar = Defaults();
    oneChar.power.textBytes = 1; // typed over: one character left, the list still selects 3
    oneChar.dataLength.textBytes = 0;
    QTest::newRow("one-character and empty text")
        << oneChar << Expect({"", "ORBEXCH00", "ORBEXDR00", "ORBEXIDRF", "", "ORBEXBD07"});

    // An ID alone fills the ID slot and nothing else.
    ModuleSelections onlyId;
    onlyId.id = "ab";
    QTest::newRow("only the ID") << onlyId << Expect({"", "", "", "ORBEXIDab", "", ""});

    // Lengths 0, 1, 3 and 26 all leave the ID slot empty, so only an ID of exactly two bytes is
    // written.
    for (const char* id : {"", "a", "abc", "abcdefghijklmnopqrstuvwxyz"}) {
        ModuleSelections s = Defaults();
        s.id = id;
        QTest::addRow("ID of %d bytes", int(qstrlen(id)))
            << s << Expect({"ORBEXPW03", "ORBEXCH00", "ORBEXDR00", "", "ORBEXLL01", "ORBEXBD07"});
    }

    ModuleSelections longId = Defaults();
    longId.id = QByteArray(100000, 'x');
    QTest::newRow("ID far longer than a slot")
        << longId << Expect({"ORBEXPW03", "ORBEXCH00", "ORBEXDR00", "", "ORBEXLL01", "ORBEXBD07"});

    // The length argument keeps the trailing NUL, so this ID is two bytes long yet still rejected.
    ModuleSelections nulId = Defaults();
    nulId.id = QByteArray("A\0", 2);
    QTest::newRow("ID with a NUL byte")
        << nulId << Expect({"ORBEXPW03", "ORBEXCH00", "ORBEXDR00", "", "ORBEXLL01", "ORBEXBD07"});
}

void TestCommandBuilder::build()
{
    QFETCH(ModuleSelections, selections);
    QFETCH(QStringList, expected);
    CommandTable table;
    CommandBuilder::Build(table, selections);
    QCOMPARE(Slots(table), expected);
}

// A second Build on the same table must not keep slots from the first call.
void TestCommandBuilder::rebuildForgetsEarlierSelections()
{
    CommandTable table;
    CommandBuilder::Build(table, Defaults());
    ModuleSelections onlyPower;
    onlyPower.power = Picked(1);
    CommandBuilder::Build(table, onlyPower);
    QCOMPARE(Slots(table), Expect({"ORBEXPW01", "", "", "", "", ""}));
}

// Build has to zero every byte of every line; writing only a terminator would leave the 'Z' bytes
// behind it.
void TestCommandBuilder::garbageSlotsAreCleared()
{
    CommandTable table;
    for (auto& line : table.lines)
        line.fill('Z'); // no terminator anywhere
    CommandBuilder::Build(table, ModuleSelections{});
    for (const auto& line : table.lines)
        QVERIFY(std::all_of(line.begin(), line.end(), [](char c) { return c == '\0'; }));
}

// An empty expected slot means the ID was refused, either by IdBytes or by the two-byte rule in
// Build.
void TestCommandBuilder::idIsTwoExactCp949Bytes_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("slot");
    QTest::newRow("one Hangul syllable is two bytes")
        << QString::fromUtf8("가") << QByteArray("ORBEXID\xb0\xa1");
    QTest::newRow("Hangul and a letter are three bytes")
        << QString::fromUtf8("가A") << QByteArray();
    QTest::newRow("two letters") << QStringLiteral("RF") << QByteArray("ORBEXIDRF");
    QTest::newRow("blanks are taken unchanged") << QStringLiteral(" r") << QByteArray("ORBEXID r");
    QTest::newRow("backslash is a byte of its own")
        << QStringLiteral("a\\") << QByteArray("ORBEXIDa\\");
    // What code page 949 cannot hold is not sent as a substitute "?".
    QTest::newRow("letter with no code") << QString::fromUtf8("Aé") << QByteArray();
    QTest::newRow("emoji") << QString::fromUtf8("😀") << QByteArray();
    QTest::newRow("C1 control") << QString::fromUtf8("A\u0085") << QByteArray();
    // Control characters would break the command's line.
    QTest::newRow("SOH and CR") << QStringLiteral("\u0001\r") << QByteArray();
    QTest::newRow("line feed") << QStringLiteral("A\n") << QByteArray();
    QTest::newRow("tab") << QStringLiteral("\tA") << QByteArray();
    QTest::newRow("DEL") << QStringLiteral("A\u007f") << QByteArray();
}

void TestCommandBuilder::idIsTwoExactCp949Bytes()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, slot);
    ModuleSelections s;
    // Feeding IdBytes into Build tests the encoding and the length rule together, as a typed ID
    // would pass through them.
    s.id = CommandBuilder::IdBytes(id);
    CommandTable table;
    CommandBuilder::Build(table, s);
    // QByteArray built from a char pointer stops at the first NUL, so this compares the slot's
    // text up to its terminator.
    QCOMPARE(QByteArray(table.Text(module::kSlotId)), slot);
}

// The suite needs no application object, so it runs without QApplication.
QTEST_APPLESS_MAIN(TestCommandBuilder)
#include "tst_commandbuilder.moc"
