#include "module/Cp949.h"

#include <QStringDecoder>
#include <QStringEncoder>

QByteArray Cp949::Encode(const QString& text)
{
    QStringEncoder encoder(kCodecName);
    return encoder.encode(text);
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
