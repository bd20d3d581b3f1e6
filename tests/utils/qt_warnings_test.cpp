// The test programs' rule for Qt's own warnings: each one fails the test that caused it, while
// the program's own log lines stay plain log lines.
#include "support/qt_warnings.h"

#include <QLoggingCategory>
#include <QObject>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace quillbox {
namespace {

Q_LOGGING_CATEGORY(lc, "VaultProvider")
Q_LOGGING_CATEGORY(qtWidgets, "qt.widgets.test")

TEST(QtWarningsTest, AConnectToAMissingSignalFailsTheTest) {
    QObject sender;
    QObject receiver;
    EXPECT_NONFATAL_FAILURE(
        QObject::connect(&sender, SIGNAL(nothingLikeThis()), &receiver, SLOT(deleteLater())),
        "No such signal");
}

TEST(QtWarningsTest, QtCategoriesFailAndTheProgramsOwnDoNot) {
    EXPECT_NONFATAL_FAILURE(qCWarning(qtWidgets) << "layout trouble", "layout trouble");
    qCWarning(lc) << "Cannot re-read the entries (MySQLError)"; // the program's own: no failure
    EXPECT_FALSE(test::isQtWarning(QtWarningMsg, "VaultProvider", QStringLiteral("QWidget")));
    EXPECT_FALSE(test::isQtWarning(QtInfoMsg, "qt.qpa", QStringLiteral("x")));
    EXPECT_TRUE(test::isQtWarning(QtCriticalMsg, "default", QStringLiteral("QLayout: x")));
}

} // namespace
} // namespace quillbox
