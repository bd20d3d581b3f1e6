/*
 * Prints each Qt log record as one line on standard error. Once `installLogging` has registered
 * the handler, Qt calls it on whichever thread logs; it picks the logger name, has `formatLogLine`
 * build the text and writes the result under a lock.
 */
#include "utils/logging.h"

#include <QDateTime>
#include <QMutex>
#include <cstdio>

namespace quillbox {

namespace {

const char* levelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "FINE";
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
    case QtFatalMsg:
        return "SEVERE";
    }
    return "INFO";
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    static QMutex mutex;
    // Records logged without a category of their own arrive as "default" and are printed under the
    // program's name.
    const QString logger = context.category && qstrcmp(context.category, "default") != 0
                               ? QString::fromUtf8(context.category)
                               : QStringLiteral("Quillbox");
    const QByteArray line =
        formatLogLine(type, logger, message, QDateTime::currentDateTime()).toUtf8();
    // The line is formatted before locking; the lock only keeps text and newline together when
    // threads log at once.
    QMutexLocker lock(&mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

QString formatLogLine(QtMsgType type, const QString& logger, const QString& message,
                      const QDateTime& at) {
    // Filling all places in one call leaves a "%1" inside the message untouched.
    return QStringLiteral("[%1] %2: %3: %4")
        .arg(QLatin1String(levelName(type)), at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
             logger, message);
}

void installLogging() {
    qInstallMessageHandler(handler);
    // Root level INFO: FINE (debug) records are dropped, and Qt's own chatter with them.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nqt.*.info=false"));
}

} // namespace quillbox
