// Debug lines of the serial link's category (orbex.serial), collected while the object lives.
#pragma once

#include <QLoggingCategory>
#include <QStringList>
#include <mutex>

// Keeps only messages whose category is exactly orbex.serial. The lines are static and shared, so
// constructing a capture clears whatever an earlier one collected.
class SerialLogCapture {
public:
    SerialLogCapture()
    {
        s_lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("orbex.serial.debug=true"));
        // Keeps the previous handler so the destructor can put it back. Messages of other
        // categories are dropped here, not passed on to it.
        m_previous = qInstallMessageHandler(&Handler);
    }
    ~SerialLogCapture()
    {
        qInstallMessageHandler(m_previous);
        // Switches the category's debug output off again instead of restoring the filter rules
        // that were set before.
        QLoggingCategory::setFilterRules(QStringLiteral("orbex.serial.debug=false"));
    }
    SerialLogCapture(const SerialLogCapture&) = delete;
    SerialLogCapture& operator=(const SerialLogCapture&) = delete;
    QStringList Lines() const
    {
        std::scoped_lock lock(s_mutex);
        return s_lines;
    }

private:
    static void Handler(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (qstrcmp(context.category, "orbex.serial") != 0)
            return;
        // The lock guards the shared list, since any thread that logs may call the handler.
        std::scoped_lock lock(s_mutex);
        s_lines << text;
    }
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
