#pragma once

#include <QLoggingCategory>
#include <QStringList>
#include <mutex>

namespace quillbox::test {

// Collects the records of one logger while it lives, as "LEVEL message", from any thread
// (the database service logs from its connection's thread).
class LogLines {
public:
    explicit LogLines(const char* logger) {
        std::lock_guard lock(s_mutex);
        s_logger = logger;
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines() { qInstallMessageHandler(m_previous); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    QStringList lines() const {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }
    // The lines holding `text`.
    QStringList matching(const QString& text) const { return lines().filter(text); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        std::lock_guard lock(s_mutex);
        if (!context.category || s_logger != context.category)
            return;
        const char* level = type == QtCriticalMsg  ? "SEVERE"
                            : type == QtWarningMsg ? "WARNING"
                            : type == QtInfoMsg    ? "INFO"
                                                   : "FINE";
        s_lines.append(QLatin1String(level) + u' ' + message);
    }

    static inline std::mutex s_mutex;
    static inline QByteArray s_logger;
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

} // namespace quillbox::test
