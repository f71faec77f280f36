#include "ports/DiscoveryError.h"

DiscoveryError::DiscoveryError(QString text, QString cause)
    : m_text(std::move(text)), m_cause(std::move(cause)), m_utf8(m_text.toUtf8())
{
}

QString DiscoveryError::Describe() const
{
    return m_cause.isEmpty() ? m_text : m_text + QLatin1Char('\n') + m_cause;
}

DiscoveryError DiscoveryError::WithCode(const char* format, std::uint32_t code)
{
    QString text = QString::fromLatin1(format);
    text.replace(QLatin1String("%lx"), QString::number(code, 16));
    return DiscoveryError(text);
}
