#include "support/qt_warnings.h"

#include <gtest/gtest.h>

namespace quillbox::test {

namespace {

QtMessageHandler g_previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_previous)
        g_previous(type, context, message);
    if (isQtWarning(type, context.category, message))
        ADD_FAILURE() << "Qt warned: " << message.toStdString();
}

} // namespace

bool isQtWarning(QtMsgType type, const char* category, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg)
        return false;
    const QByteArray name(category ? category : "default");
    if (name.startsWith("qt."))
        return true;
    // The program logs through its own named categories only, so the default category
    // carries Qt's own words ("QObject::connect: No such signal …", "QLayout: …"); but the
    // offscreen platform says what it cannot do (raise a window, grab the keyboard) where a
    // desktop would just do it.
    return name == "default" && !message.startsWith(QLatin1String("This plugin does not support"));
}

void failOnQtWarnings() {
    g_previous = qInstallMessageHandler(handler);
}

} // namespace quillbox::test
