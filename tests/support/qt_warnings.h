#pragma once

#include <QString>
#include <QtGlobal>

namespace quillbox::test {

// Turns every warning Qt itself gives (its "qt.*" categories, and texts of its own classes
// such as "QObject::connect: No such signal …" or "QWidget::setLayout: …") into a failure of
// the test that caused it. The program's own categories are printed as before. Installed on
// top of the program's message handler, which still prints every line.
void failOnQtWarnings();

// True for a warning that comes from Qt itself rather than from the program's own loggers.
bool isQtWarning(QtMsgType type, const char* category, const QString& message);

} // namespace quillbox::test
