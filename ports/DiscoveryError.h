// The one failure that port discovery raises: the message text the Port Setting dialog shows and,
// where that text does not say it, its cause in words (the folder that could not be read and why),
// which the command line adds on a second line.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>

class DiscoveryError : public std::exception {
public:
    explicit DiscoveryError(QString text, QString cause = {});
    // A text with "%lx" filled in by the code in lowercase hexadecimal, no prefix, no zeros.
    static DiscoveryError WithCode(const char* format, std::uint32_t code);

    const QString& text() const { return m_text; }
    const QString& cause() const { return m_cause; }
    // The text, then the cause on a line of its own when there is one.
    QString Describe() const;
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QString m_cause;
    QByteArray m_utf8;
};
