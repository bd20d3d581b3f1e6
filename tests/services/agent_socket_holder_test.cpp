#include "services/agent/agent_bridge.h"
#include "services/agent/agent_prompt_service.h"
#include "services/agent/agent_prompt_source.h"
#include "support/run_task.h"
#include "ui/features/agent_prompt/view_models/agent_prompt_view_model.h"
#include "utils/clock.h"

#include "agent_test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

const QString kStub = QStringLiteral(QUILLBOX_TEST_AGENT_MODULE);

// The test's agent module, run as a process of its own; what it prints is collected.
class Stub {
public:
    Stub(const QStringList& arguments) {
        m_process.setProgram(kStub);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Stub() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    QByteArray output() {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }
    bool waitFor(const QByteArray& text, int ms = 5000) {
        return waitUntil([&] { return output().contains(text); }, ms);
    }
    void command(const QByteArray& line) {
        m_process.write(line + "\n");
        m_process.waitForBytesWritten(1000);
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The test module as the bridge sees it when it runs.
AgentProgram stubProgram() {
    Stub idle({QStringLiteral("idle")});
    EXPECT_TRUE(idle.waitFor("ready"));
    return identifyAgentProgram(idle.pid());
}

bool writeAll(int fd, const char* text, size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, text, size);
        if (put <= 0)
            return false;
        text += put;
        size -= size_t(put);
    }
    return true;
}

// Reads what `fd` delivers until it ends.
QByteArray readToEnd(int fd) {
    QByteArray all;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        all.append(buffer, int(got));
    return all;
}

// The connect–pass–exec trick. A child process connects to the app and raises a hidden
// unlock prompt; the socket is kept by someone else — a forked grandchild that copies what
// it reads to `stolen`, or this test process, to which it is passed over SCM_RIGHTS — and
// the child then execs the paired module, whose process id is the one the kernel recorded at
// connect. Returns when the exec has happened, before the app had a chance to look.
struct Trick {
    pid_t child = -1;
    pid_t impostor = -1;
    int stolen = -1;    // the impostor's report (fork) or the passed socket itself (SCM_RIGHTS)
    int idleInput = -1; // the module waits for this to close
    ~Trick() {
        for (int fd : {stolen, idleInput})
            if (fd >= 0)
                ::close(fd);
        for (pid_t pid : {child, impostor}) {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
};

bool playTrick(Trick& trick, const QString& socketPath, bool passOverScmRights) {
    const QByteArray path = QFile::encodeName(socketPath);
    const QByteArray stub = QFile::encodeName(kStub);
    int ready[2], input[2], report[2], carrier[2];
    if (::pipe(ready) != 0 || ::pipe(input) != 0 || ::pipe(report) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, carrier) != 0)
        return false;
    trick.child = ::fork();
    if (trick.child < 0)
        return false;
    if (trick.child == 0) {
        // Only async-signal-safe calls from here on.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(11);
        const char request[] = "{\"type\":\"unlock\",\"protocol\":1,\"agent\":\"Trick\"}\n"
                               "{\"type\":\"hide\"}\n";
        if (!writeAll(fd, request, sizeof request - 1))
            ::_exit(12);
        if (passOverScmRights) {
            char byte = 'x';
            iovec io{&byte, 1};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            ::memcpy(CMSG_DATA(header), &fd, sizeof fd);
            if (::sendmsg(carrier[1], &message, 0) != 1)
                ::_exit(13);
        } else {
            const pid_t impostor = ::fork();
            if (impostor == 0) {
                ::close(ready[1]);
                char buffer[512];
                ssize_t got;
                while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
                    writeAll(report[1], buffer, size_t(got));
                writeAll(report[1], "closed", 6);
                ::_exit(0);
            }
            // Tell the test which process keeps the socket.
            if (::write(carrier[1], &impostor, sizeof impostor) != ssize_t(sizeof impostor))
                ::_exit(14);
        }
        // Only the socket goes on into the module: the test waits for the ends of the rest.
        for (int unused : {report[0], report[1], carrier[0], carrier[1], ready[0], input[1]})
            ::close(unused);
        ::dup2(input[0], 0);
        ::dup2(ready[1], 1);
        // The socket stays open across the exec: the module inherits it without knowing.
        char* const arguments[] = {const_cast<char*>(stub.constData()), const_cast<char*>("idle"),
                                   nullptr};
        ::execv(stub.constData(), arguments);
        ::_exit(127);
    }
    ::close(ready[1]);
    ::close(input[0]);
    ::close(report[1]);
    ::close(carrier[1]);
    trick.idleInput = input[1];
    if (passOverScmRights) {
        char byte = 0;
        iovec io{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(carrier[0], &message, 0) != 1 || !CMSG_FIRSTHDR(&message))
            return false;
        ::memcpy(&trick.stolen, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof(int));
        ::close(report[0]);
    } else {
        if (::read(carrier[0], &trick.impostor, sizeof trick.impostor) !=
            ssize_t(sizeof trick.impostor))
            return false;
        trick.stolen = report[0];
    }
    ::close(carrier[0]);
    char seen[16] = {};
    const bool execed =
        ::read(ready[0], seen, sizeof seen - 1) > 0 && QByteArray(seen) == "ready\n";
    ::close(ready[0]);
    return execed;
}

// Opens a connection to the app that says nothing; -1 when the connect fails.
int connectSilently(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Whether the app has closed its end of `fd` (nothing waits to be read).
bool closedByApp(int fd) {
    pollfd wait{fd, POLLIN, 0};
    char byte;
    return ::poll(&wait, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// A process of the test's own program (not paired) that holds one silent connection until
// it is killed.
struct SilentProcess {
    pid_t pid = -1;
    explicit SilentProcess(const QByteArray& path) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls from here on. The copies of the app's sockets (and
            // of the test's) go: the app's closing of one must reach its peer.
            for (int open = 3; open < 4096; ++open)
                if (open != ready[1])
                    ::close(open);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            const char said =
                ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 'y'
                                                                                          : 'n';
            if (::write(ready[1], &said, 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char said = 0;
        if (pid > 0 && (::read(ready[0], &said, 1) != 1 || said != 'y')) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        ::close(ready[0]);
    }
    ~SilentProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// A service whose only pairing, once made, is the test module.
class AgentSocketHolderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        service = std::make_unique<AgentPromptService>(socketPath(), clock);
        ASSERT_TRUE(runTask(service->start()).get());
        // Prompts are answerable only while the vault is open in the app.
        QCoro::waitFor(service->sessionUnlocked(nullptr));
    }
    QString socketPath() const { return m_dir.filePath(QStringLiteral("app.sock")); }

    FixedClock clock{QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC)};
    std::unique_ptr<AgentPromptService> service;

private:
    QTemporaryDir m_dir;
};

TEST_F(AgentSocketHolderTest, ModulePairsAndTheConnectPassExecTrickIsRefusedWhileItIsServed) {
    // The genuine module says hello: a pairing question names it; once allowed, it is served.
    Stub module({QStringLiteral("hello"), socketPath()});
    ASSERT_TRUE(waitUntil([&] { return service->prompts().size() == 1; }));
    const auto question = service->current();
    ASSERT_EQ(question->kind(), AgentPromptKind::pair);
    EXPECT_EQ(question->details().programPath, QFileInfo(kStub).canonicalFilePath());
    question->answer(true);
    ASSERT_TRUE(module.waitFor(R"("event":"hello")"));

    for (const bool scmRights : {false, true}) {
        SCOPED_TRACE(scmRights ? "socket passed over SCM_RIGHTS" : "socket kept by a fork");
        LogCapture log;
        Trick trick;
        ASSERT_TRUE(playTrick(trick, socketPath(), scmRights));
        const QString refused =
            QStringLiteral("Refused an agent connection from process %1: its socket is also "
                           "held by another process")
                .arg(trick.child);
        EXPECT_TRUE(waitUntil([&] { return log.contains(refused); }))
            << log.lines().join('\n').toStdString();
        QTest::qWait(50);
        EXPECT_TRUE(service->prompts().isEmpty()) << "no prompt, hidden or not, is queued";
        // The one who kept the socket gets its end closed, and nothing on it.
        const QByteArray stolen = readToEnd(trick.stolen);
        EXPECT_EQ(stolen, scmRights ? QByteArray() : QByteArray("closed"));
    }

    // The genuine module is still served: its prompt shows and hears the typed password.
    Stub asking({QStringLiteral("unlock"), socketPath()});
    ASSERT_TRUE(waitUntil([&] { return service->prompts().size() == 1; }));
    ServiceAgentPromptSource source(*service);
    ASSERT_TRUE(source.current());
    EXPECT_EQ(source.current()->kind(), AgentPromptKind::unlock);
    EXPECT_EQ(source.current()->details().programPid, asking.pid());
    AgentPromptViewModel model(source.current());
    model.passwordChanged(QStringLiteral("typed"));
    EXPECT_TRUE(asking.waitFor(R"({"pw":"typed","submit":false})"));
    EXPECT_TRUE(module.output().contains("connected") && !module.output().contains("closed"));
}

// A connection that passed at accept is looked at again before its prompt comes on screen
// and before each answer: once a second process holds the socket, it is closed, and neither
// process gets anything.
TEST_F(AgentSocketHolderTest, PromptIsNeitherShownNorAnsweredOnceAnotherProcessHoldsItsSocket) {
    service->pairings().pair(stubProgram());
    struct Case {
        const char* name;
        bool hiddenFirst;
    };
    for (const Case& c : {Case{"a hidden prompt shown after a fork", true},
                          Case{"a password typed after a fork", false}}) {
        SCOPED_TRACE(c.name);
        Stub module({QStringLiteral("unlock"), socketPath()});
        ASSERT_TRUE(waitUntil([&] { return service->prompts().size() == 1; }));
        const auto prompt = service->current();
        ServiceAgentPromptSource source(*service);
        if (c.hiddenFirst) {
            module.command("hide");
            ASSERT_TRUE(waitUntil([&] { return prompt->hidden(); }));
        }
        module.command("fork");
        ASSERT_TRUE(module.waitFor("forked"));
        if (c.hiddenFirst) {
            module.command("show");
            EXPECT_TRUE(module.waitFor("\nclosed"));
            EXPECT_TRUE(prompt->hidden()) << "never came on screen";
            EXPECT_EQ(source.current(), nullptr);
        } else {
            AgentPromptViewModel model(source.current());
            model.passwordChanged(QStringLiteral("secret"));
            EXPECT_TRUE(module.waitFor("\nclosed"));
        }
        EXPECT_TRUE(module.waitFor("stolen closed"));
        EXPECT_TRUE(prompt->closed());
        EXPECT_TRUE(service->prompts().isEmpty());
        EXPECT_FALSE(module.output().contains("pw")) << module.output().toStdString();
    }
}

// Silent connections cannot keep the paired module out: one process holds only a few places,
// and once every place is taken the module's connection takes the place of the oldest silent
// connection of another process, long before the silent ones would be closed for idling.
TEST_F(AgentSocketHolderTest, SilentConnectionsNeverKeepThePairedModulesHelloWaiting) {
    service->pairings().pair(stubProgram());
    service->bridge().setFirstLineMs(600'000); // no place comes free by idling
    const QByteArray path = QFile::encodeName(socketPath());
    LogCapture log;
    std::vector<int> mine;
    for (int i = 0; i < 3 * agent_bridge::kMaxConnectionsPerProcess; ++i) {
        mine.push_back(connectSilently(path));
        ASSERT_GE(mine.back(), 0);
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::count_if(mine.begin(), mine.end(), closedByApp) ==
               qsizetype(mine.size()) - agent_bridge::kMaxConnectionsPerProcess;
    }));
    EXPECT_FALSE(closedByApp(mine.front())) << "the first ones keep their places";
    EXPECT_EQ(service->bridge().openConnections(), agent_bridge::kMaxConnectionsPerProcess);
    EXPECT_TRUE(log.contains(QStringLiteral("Refused an agent connection from process %1: it has "
                                            "%2 open")
                                 .arg(::getpid())
                                 .arg(agent_bridge::kMaxConnectionsPerProcess)));

    // Other processes take every place that is left.
    std::vector<std::unique_ptr<SilentProcess>> others;
    while (int(others.size()) + agent_bridge::kMaxConnectionsPerProcess <
           agent_bridge::kMaxConnections) {
        others.push_back(std::make_unique<SilentProcess>(path));
        ASSERT_GT(others.back()->pid, 0);
    }
    ASSERT_TRUE(waitUntil(
        [&] { return service->bridge().openConnections() == agent_bridge::kMaxConnections; }));

    Stub module({QStringLiteral("hello"), socketPath()});
    ASSERT_TRUE(module.waitFor(R"("event":"hello")", 30000))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(
        QStringLiteral("its place went to a new connection of process %1").arg(module.pid())));
    // The oldest silent connection went; the module's is kept, and so is every other one.
    EXPECT_TRUE(closedByApp(mine.front()));
    for (std::size_t i = 1; i < std::size_t(agent_bridge::kMaxConnectionsPerProcess); ++i)
        EXPECT_FALSE(closedByApp(mine[i])) << "connection " << i;
    EXPECT_EQ(service->bridge().openConnections(), agent_bridge::kMaxConnections);
    // A kept connection is never given up, nor one of the newcomer's own process: a newcomer
    // of this process takes the place of another process's silent connection.
    const int newcomer = connectSilently(path);
    ASSERT_TRUE(waitUntil([&] {
        return log.contains(
            QStringLiteral("its place went to a new connection of process %1").arg(::getpid()));
    }));
    EXPECT_FALSE(closedByApp(newcomer));
    for (std::size_t i = 1; i < std::size_t(agent_bridge::kMaxConnectionsPerProcess); ++i)
        EXPECT_FALSE(closedByApp(mine[i])) << "connection " << i;
    EXPECT_FALSE(module.output().contains("closed"));
    EXPECT_EQ(service->bridge().openConnections(), agent_bridge::kMaxConnections);
    for (const int fd : mine)
        ::close(fd);
    ::close(newcomer);
}

} // namespace
