// config.ini as anyone may have edited it: any bytes as the file's content. Every field read is a
// usable setting (never negative), and writing the settings back and reading them again gives the
// same six values.
#include "fuzz/FuzzInput.h"
#include "ports/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// One folder for the run; the file in it is rewritten for every input. Saving flushes to disk, so
// the folder is in memory where the machine has such a place.
const QTemporaryDir& Folder()
{
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/orbex-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/orbex-fuzz-XXXXXX"));
    return dir;
}

QByteArray Describe(const PortSettings& s)
{
    return QByteArray::fromStdString(SettingsFile::Format(s));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Folder().filePath(QStringLiteral("config.ini")).toStdString();
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        fuzz::Check(file != nullptr, "the fixture file cannot be written");
        if (size > 0)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }

    const SettingsFile settingsFile(path);
    const PortSettings loaded = settingsFile.Load();
    for (const std::int32_t value :
         {loaded.port, loaded.parity, loaded.baud, loaded.dataBit, loaded.stopBit, loaded.flow})
        fuzz::Check(value >= 0, "a field was read as a negative number", Describe(loaded));

    fuzz::Check(settingsFile.Save(loaded), "saving the settings failed");
    const PortSettings reloaded = settingsFile.Load();
    fuzz::Check(reloaded == loaded, "the saved settings read back differently",
                Describe(loaded) + "|" + Describe(reloaded));
    // The file holds exactly the six lines, whatever it held before.
    QFile saved(QString::fromStdString(path));
    fuzz::Check(saved.open(QIODevice::ReadOnly), "the saved file cannot be read");
    fuzz::Check(saved.readAll() == Describe(loaded), "the saved file is not the six lines");
    return 0;
}
