// The folder config.ini lives in for a start from the desktop menu, and entering it.
#include "ports/ConfigLocation.h"
#include "ports/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Sets or (with a null value) unsets a variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestConfigLocation : public QObject {
    Q_OBJECT

private slots:
    void init() { m_startDir = QDir::currentPath(); }
    void cleanup() { QDir::setCurrent(m_startDir); }

    void folderFromEnvironment_data();
    void folderFromEnvironment();
    void entersNewFolderAndSettingsGoThere();
    void keepsExistingFolderAndItsSettings();
    void fileInTheWayLeavesEverythingAsItWas();
    void relativePathsKeepNamingTheirFolders();

private:
    QString m_startDir;
};

void TestConfigLocation::folderFromEnvironment_data()
{
    QTest::addColumn<QStringList>("env"); // NAME=value pairs; a variable not listed is unset
    QTest::addColumn<QString>("expected");

    QTest::newRow("XDG_CONFIG_HOME wins over HOME")
        << QStringList{"XDG_CONFIG_HOME=/cfg", "HOME=/home/tech"} << "/cfg/orbex-util";
    QTest::newRow("no XDG_CONFIG_HOME: HOME/.config")
        << QStringList{"HOME=/home/tech"} << "/home/tech/.config/orbex-util";
    QTest::newRow("empty XDG_CONFIG_HOME counts as unset")
        << QStringList{"XDG_CONFIG_HOME=", "HOME=/home/tech"} << "/home/tech/.config/orbex-util";
    QTest::newRow("relative XDG_CONFIG_HOME from the start folder")
        << QStringList{"XDG_CONFIG_HOME=conf", "HOME=/home/tech"} << "/work/conf/orbex-util";
    QTest::newRow("trailing slash and dot segments are tidied")
        << QStringList{"XDG_CONFIG_HOME=/cfg/./x/../", "HOME=/home/tech"} << "/cfg/orbex-util";
    QTest::newRow("neither variable: no folder") << QStringList{} << "";
    QTest::newRow("empty HOME and no XDG_CONFIG_HOME: no folder") << QStringList{"HOME="} << "";
}

void TestConfigLocation::folderFromEnvironment()
{
    QFETCH(QStringList, env);
    QFETCH(QString, expected);
    QProcessEnvironment environment;
    for (const QString& pair : env) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        environment.insert(pair.left(eq), pair.mid(eq + 1));
    }
    QCOMPARE(ConfigLocation::XdgConfigDir(environment, QStringLiteral("/work")), expected);
}

void TestConfigLocation::entersNewFolderAndSettingsGoThere()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("home")));
    const QString home = tmp.filePath(QStringLiteral("home"));
    ScopedEnv noXdg("XDG_CONFIG_HOME", QByteArray());
    ScopedEnv homeEnv("HOME", home.toLocal8Bit());

    const ConfigLocation::Outcome outcome = ConfigLocation::EnterXdgConfigDir();
    QVERIFY2(outcome.entered, qPrintable(outcome.error));
    const QString dir = home + QStringLiteral("/.config/orbex-util");
    QCOMPARE(outcome.dir, dir);
    QCOMPARE(QDir::currentPath(), dir);
    // The folders made here hold the user's settings and port links: only the user may enter.
    QCOMPARE(QFileInfo(dir).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    QCOMPARE(QFileInfo(home + QStringLiteral("/.config")).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther),
             0);

    // The settings file, opened by its bare name, now lives there and not in the home folder.
    QVERIFY(SettingsFile(config_ini::kFileName).Save(PortSettings{2, 0, 7, 1, 0, 0}));
    QVERIFY(QFile::exists(dir + QStringLiteral("/config.ini")));
    QVERIFY(!QFile::exists(home + QStringLiteral("/config.ini")));
}

void TestConfigLocation::keepsExistingFolderAndItsSettings()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("cfg/orbex-util"));
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/ports")));
    {
        QFile file(dir + QStringLiteral("/config.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PORT\t4\r\nBAUD\t3\r\n");
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("cfg")).toLocal8Bit());

    const ConfigLocation::Outcome outcome = ConfigLocation::EnterXdgConfigDir();
    QVERIFY2(outcome.entered, qPrintable(outcome.error));
    QCOMPARE(QDir::currentPath(), dir);
    const PortSettings loaded = SettingsFile(config_ini::kFileName).Load();
    QCOMPARE(loaded.port, 4);
    QCOMPARE(loaded.baud, 3);
    QVERIFY(QFileInfo(dir + QStringLiteral("/ports")).isDir());
}

void TestConfigLocation::fileInTheWayLeavesEverythingAsItWas()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("cfg")));
    {
        QFile file(tmp.filePath(QStringLiteral("cfg/orbex-util")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir::setCurrent(tmp.path()));
    const QString before = QDir::currentPath();
    ScopedEnv xdg("XDG_CONFIG_HOME", QByteArray("cfg"));
    ScopedEnv ports("ORBEX_PORTS_DIR", QByteArray("links"));

    const ConfigLocation::Outcome outcome = ConfigLocation::EnterXdgConfigDir();
    QVERIFY(!outcome.entered);
    QVERIFY(!outcome.error.isEmpty());
    QCOMPARE(outcome.dir, QDir(before).filePath(QStringLiteral("cfg/orbex-util")));
    QCOMPARE(QDir::currentPath(), before);
    QCOMPARE(qgetenv("XDG_CONFIG_HOME"), QByteArray("cfg"));
    QCOMPARE(qgetenv("ORBEX_PORTS_DIR"), QByteArray("links"));
}

void TestConfigLocation::relativePathsKeepNamingTheirFolders()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(QDir::setCurrent(tmp.path()));
    const QString start = QDir::currentPath();
    ScopedEnv xdg("XDG_CONFIG_HOME", QByteArray("cfg"));
    ScopedEnv ports("ORBEX_PORTS_DIR", QByteArray("links"));

    const ConfigLocation::Outcome outcome = ConfigLocation::EnterXdgConfigDir();
    QVERIFY2(outcome.entered, qPrintable(outcome.error));
    QCOMPARE(QDir::currentPath(), start + QStringLiteral("/cfg/orbex-util"));
    QCOMPARE(qEnvironmentVariable("XDG_CONFIG_HOME"), start + QStringLiteral("/cfg"));
    QCOMPARE(qEnvironmentVariable("ORBEX_PORTS_DIR"), start + QStringLiteral("/links"));
}

QTEST_GUILESS_MAIN(TestConfigLocation)
#include "tst_configlocation.moc"
