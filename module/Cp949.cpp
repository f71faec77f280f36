#include "module/Cp949.h"

#include <QStringDecoder>
#include <QStringEncoder>

QByteArray Cp949::Encode(const QString& text)
{
    QStringEncoder encoder(kCodecName);
    return encoder.encode(text);
}

std::optional<QByteArray> Cp949::EncodeExactly(const QString& text)
{
    QStringEncoder encoder(kCodecName, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    // The encoder flags what it replaced; a round trip also catches a silent substitution.
    if (encoder.hasError() || Decode(bytes) != text)
        return std::nullopt;
    return bytes;
}

QString Cp949::Decode(const QByteArray& bytes)
{
    QStringDecoder decoder(kCodecName);
    return decoder.decode(bytes);
}

qsizetype Cp949::ByteLength(const QString& text)
{
    return Encode(text).size();
}
