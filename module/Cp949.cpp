#include "module/Cp949.h"

#include <QStringDecoder>
#include <QStringEncoder>

QByteArray Cp949::Encode(const QString& text)
{
    QStringEncoder encoder("CP949");
    return encoder.encode(text);
}

QString Cp949::Decode(const QByteArray& bytes)
{
    QStringDecoder decoder("CP949");
    return decoder.decode(bytes);
}

qsizetype Cp949::ByteLength(const QString& text)
{
    return Encode(text).size();
}
