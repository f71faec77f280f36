#include "record/RecordEntry.h"

QString RecordEntry::DescribeLine(const LineConfig& config)
{
    static constexpr char kParityLetters[] = "NOEMS";
    const QChar parity =
        config.byParity < 5 ? QChar::fromLatin1(kParityLetters[config.byParity]) : QChar('?');
    const int stopBits = config.byStopBits == 2 ? 2 : 1;
    QString flow;
    switch (config.byFlow) {
    case 0:
        flow = QStringLiteral("no flow control");
        break;
    case 1:
        flow = QStringLiteral("DTR/DSR flow control");
        break;
    case 2:
        flow = QStringLiteral("RTS/CTS flow control");
        break;
    case 4:
        flow = QStringLiteral("XON/XOFF flow control");
        break;
    default:
        flow = QStringLiteral("flow control %1").arg(config.byFlow);
        break;
    }
    return QStringLiteral("%1 %2%3%4, %5")
        .arg(config.dwBaudRate)
        .arg(config.byByteSize)
        .arg(parity)
        .arg(stopBits)
        .arg(flow);
}
