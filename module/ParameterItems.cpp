#include "module/ParameterItems.h"

namespace {

QStringList TwoDigitItems(int first, int last)
{
    QStringList items;
    for (int value = first; value <= last; ++value)
        items << QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    return items;
}

} // namespace

QStringList ParameterItems::Power()
{
    return {QStringLiteral("-20dBm"), QStringLiteral("-10dBm"), QStringLiteral(" -5dBm"),
            QStringLiteral("  0dBm")};
}

QStringList ParameterItems::Channel()
{
    return TwoDigitItems(0, 85);
}

QStringList ParameterItems::DataRate()
{
    return {QStringLiteral("250kbps(00)"), QStringLiteral("1Mbps(01)")};
}

QStringList ParameterItems::DataLength()
{
    return TwoDigitItems(1, 26);
}

QStringList ParameterItems::Baud()
{
    return {QStringLiteral("  2,400 bps"), QStringLiteral("  4,800 bps"),
            QStringLiteral("  9,600 bps"), QStringLiteral(" 14,400 bps"),
            QStringLiteral(" 19,200 bps"), QStringLiteral(" 38,400 bps"),
            QStringLiteral(" 57,600 bps"), QStringLiteral("115,200 bps"),
            QStringLiteral("230,400 bps")};
}
