#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace quillbox {

// Runs a task started from a slot to its end without letting a failure escape: a failure is
// logged as "Cannot {what} ({error type})". The task goes on even when `context` dies.
void runDetached(QObject* context, QCoro::Task<> task, const QString& what);

} // namespace quillbox
