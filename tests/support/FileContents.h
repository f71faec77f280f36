// A file's whole contents read and written in one call, for tests that check what a file holds.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

namespace file_contents {

// "<unreadable>" when the file cannot be opened, so a comparison names the failure.
inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Fails the calling test when the file cannot be written whole.
inline void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace file_contents
