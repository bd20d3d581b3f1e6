#include "services/db/db.h"
#include "support/qt_warnings.h"
#include "utils/logging.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mysql.h>
#ifdef QUILLBOX_TEST_WIDGETS
#include <QApplication>
#endif

int main(int argc, char** argv) {
    // Offscreen and without animations, unless the one running the tests asks otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A run-time folder of the test's own, so Qt has nothing to warn about.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    if (!qEnvironmentVariableIsSet("QUILLBOX_REDUCE_MOTION"))
        qputenv("QUILLBOX_REDUCE_MOTION", "1");
#ifdef QUILLBOX_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    quillbox::installLogging();
    quillbox::test::failOnQtWarnings();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // As the programs do at their exit: connections the last test closed finish closing (their
    // TLS sessions freed) before the client library's process-wide state (its TLS set-up
    // included) ends, so the leak checker of the sanitizer build sees only what the tests left.
    quillbox::db::waitForClosingConnections(10000);
    mysql_library_end();
    return result;
}
