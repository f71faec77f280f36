#include "ports/DiscoveryError.h"

DiscoveryError::DiscoveryError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}

DiscoveryError DiscoveryError::WithCode(const char* format, std::uint32_t code)
{
    QString text = QString::fromLatin1(format);
    text.replace(QLatin1String("%lx"), QString::number(code, 16));
    return DiscoveryError(text);
}
