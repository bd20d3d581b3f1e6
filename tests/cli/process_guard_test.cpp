#include "cli_shell.h"

#include <QFile>
#include <QTcpServer>
#include <QThread>

namespace {

// "Max core file size  0  0  bytes": soft and hard limit of a running process.
QStringList coreLimits(qint64 pid) {
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : limits.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            return QString::fromLatin1(line.mid(26)).simplified().split(u' ').mid(0, 2);
    return {};
}

TEST(ProcessGuardTest, RunningProgramCanWriteNoCoreFile) {
    QUILLBOX_REQUIRE_SERVER();
    if (!QFileInfo::exists(cliPath()))
        GTEST_SKIP() << "quillbox-cli is not built";
    // A server that accepts and never greets keeps the program waiting while it is looked at.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    TestDatabase database;
    Shell shell(database);
    shell.useServer(silent.serverPort(), database.name());
    QProcess process;
    shell.start(process, {"status"}, {});
    ASSERT_TRUE(process.waitForStarted());
    QStringList limits;
    for (int i = 0; i < 100 && limits != QStringList{"0", "0"}; ++i) {
        QThread::msleep(50);
        limits = coreLimits(process.processId());
    }
    EXPECT_EQ(limits, (QStringList{"0", "0"}));
    process.kill();
    process.waitForFinished();
}

} // namespace
