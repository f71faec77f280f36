// The one failure that port discovery raises: it carries the message text and nothing else.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>

class DiscoveryError : public std::exception {
public:
    explicit DiscoveryError(QString text);
    // A text with "%lx" filled in by the code in lowercase hexadecimal, no prefix, no zeros.
    static DiscoveryError WithCode(const char* format, std::uint32_t code);

    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};
