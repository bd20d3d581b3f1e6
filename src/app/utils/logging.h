#pragma once

#include <QLoggingCategory>
#include <QString>

// Each class that logs declares its logger once per source file, inside an anonymous
// namespace so that several files of one class can share the name:
//
//     namespace { Q_LOGGING_CATEGORY(lc, "MySQLService") }
//     qCInfo(lc) << "Connected via" << host;   // INFO
//     qCWarning(lc) ...                          // WARNING
//     qCCritical(lc) ...                         // SEVERE
//     qCDebug(lc) ...                            // FINE, dropped at the default level
//
// Never log a password, a key, a decrypted value or a bound statement parameter.

namespace quillbox {

// Installs the one message handler that prints "[{LEVEL}] {time}: {logger}: {message}" to
// standard error, and sets the root level to INFO (FINE records are dropped).
void installLogging();

// The line the handler prints for one record; exposed for tests.
QString formatLogLine(QtMsgType type, const QString& logger, const QString& message,
                      const QDateTime& at);

} // namespace quillbox
