/*
 * Passes every write to the link and splits its bytes into lines as they go; a partial line
 * carries over to the next write.
 */
#include "cli/WrittenLines.h"

namespace cli {

WrittenLines::WrittenLines(ConfigurationRun::Write write, std::function<bool()> lost)
    : m_write(std::move(write)), m_lost(std::move(lost))
{
}

int WrittenLines::Write(const char* bytes, unsigned count)
{
    const int result = m_write(bytes, count);
    // A line counts only if the write carrying its LF returned 1 and the link was not lost by
    // then.
    const bool written = result == 1 && !m_lost();
    for (unsigned i = 0; i < count; ++i) {
        if (bytes[i] != '\n') {
            m_current += bytes[i];
        } else {
            if (written)
                m_lines << m_current;
            m_current.clear();
        }
    }
    return result;
}

} // namespace cli
