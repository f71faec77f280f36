// The command lines of a run that went out whole: the record lists a line only once its LF was
// written on a link that was still there, so a run stopped or cut off mid-line does not claim it.
#pragma once

#include "module/ConfigurationRun.h"

#include <QByteArray>
#include <QByteArrayList>
#include <functional>

namespace cli {

class WrittenLines {
public:
    // `write` puts bytes on the link (1 when it took them); `lost` tells whether the link is gone.
    WrittenLines(ConfigurationRun::Write write, std::function<bool()> lost);

    // Writes through the link and keeps count of the lines completed.
    int Write(const char* bytes, unsigned count);
    // The lines whose LF went out, without it (code page 949 bytes).
    const QByteArrayList& Lines() const { return m_lines; }

private:
    ConfigurationRun::Write m_write;
    std::function<bool()> m_lost;
    QByteArray m_current; // the line going out, up to its LF
    QByteArrayList m_lines;
};

} // namespace cli
