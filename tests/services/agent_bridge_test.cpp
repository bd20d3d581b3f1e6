/*
 * Runs a real prompt service on a Unix socket and plays the agent module with clients in the same
 * process, then checks both ends: the service's queue of prompts and the exact JSON lines a client
 * receives. A request goes from the client through the peer and pairing checks into the queue, and
 * its answer returns on the same connection, which then ends. The fixture starts each test with
 * this program paired and the session unlocked, so tests about pairing or locking undo that first.
 * App and client share a process, so a test waits for a condition after it sends instead of
 * reading the state at once. Tests of stale sockets, the pairings file, shown names and the single
 * instance build their own objects.
 */
#include "models/errors.h"
#include "services/agent/agent_bridge.h"
#include "services/agent/agent_prompt_service.h"
#include "services/agent/agent_prompt_source.h"
#include "services/auto_lock_service.h"
#include "support/agent_module_client.h"
#include "support/run_task.h"
#include "ui/features/agent_prompt/view_models/agent_prompt_view_model.h"
#include "utils/clock.h"

#include "agent_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillbox;
using namespace quillbox::test;
using Json = nlohmann::ordered_json;

namespace {

// Reads a stored policy with this open limit, as the session's database would.
AgentPromptService::PolicyReader policyWithLimit(OpenRule limit) {
    // A coroutine lambda keeps its captures in the lambda object, not in the coroutine's frame, so
    // the reader has to stay alive until the task it returned is done.
    return [limit]() -> QCoro::Task<StoredPolicy> {
        // The last argument is the revision, which a policy line sends as `rev`. Unlocking takes
        // just the limit from here: the unlocked line in the watch test still carries a null
        // policy.
        co_return StoredPolicy(PolicyState::ok, OpenPolicy(limit), 1);
    };
}

// A service listening on a socket in a folder of its own, and agent-module clients for it.
class AgentBridgeTest : public testing::Test {
protected:
    // The order matters: the folder has to exist before the service binds its socket there, and
    // the session is unlocked on a service that already listens. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        service =
            std::make_unique<AgentPromptService>(socketPath(), clock, pairedWithThisProgram());
        ASSERT_TRUE(runTask(service->start()).get());
        // Prompts are answerable only while the vault is open in the app.
        QCoro::waitFor(service->sessionUnlocked(policyWithLimit(OpenRule::week)));
    }

    // The folder is new for each test, so a socket left by one test cannot make start() fail in
    // the next.
    QString socketPath() const { return m_dir.filePath(QStringLiteral("app.sock")); }

    // Connects without sending anything, so the caller decides whether this becomes a watcher, a
    // request or a silent connection. A failed connect is recorded with EXPECT, because ASSERT
    // cannot be used in a function that returns a value.
    AgentModuleClient& connectClient() {
        m_clients.push_back(std::make_unique<AgentModuleClient>(socketPath()));
        EXPECT_TRUE(m_clients.back()->connectToApp());
        return *m_clients.back();
    }

    // A client whose request is queued (the `count`-th prompt of the queue).
    AgentModuleClient& promptingClient(AgentPromptKind kind, qsizetype count = 1) {
        auto& client = connectClient();
        if (kind == AgentPromptKind::approve)
            client.requestApprove();
        else
            client.requestUnlock();
        // `count` is the length of the whole queue after this request, not a number for this
        // client: with two prompts already waiting, the third call passes 3. Waiting here also
        // fixes the order of the queue when a test calls this several times in a row.
        EXPECT_TRUE(waitUntil([&] { return service->prompts().size() == count; }));
        return client;
    }

    // This instant is what state lines show as `openedAt`, 2026-05-06T07:08:09.000Z. Time moves
    // just when a test advances it. Declared before the service, so it is destroyed after it.
    FixedClock clock{QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC)};
    std::unique_ptr<AgentPromptService> service;

private:
    QTemporaryDir m_dir;
    // Held by pointer, so the references handed out above stay valid when the vector grows. Tests
    // keep several of them across later connects.
    std::vector<std::unique_ptr<AgentModuleClient>> m_clients;
};

// --- The three messages, over the real socket --------------------------------------------

TEST_F(AgentBridgeTest, ApproveRequestIsQueuedAndItsAnswerGoesBackBeforeTheConnectionEnds) {
    auto& client = promptingClient(AgentPromptKind::approve);
    const auto prompt = service->current();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->kind(), AgentPromptKind::approve);
    EXPECT_EQ(prompt->details().agentName, QStringLiteral("Claude"));
    EXPECT_EQ(prompt->details().accountName, QStringLiteral("GitHub"));

    // The answer is written first and the connection ended after it. Once the client has seen the
    // disconnect, its list of lines is complete, so comparing the whole list also shows that
    // nothing else was sent.
    prompt->answer(true);
    EXPECT_TRUE(client.waitForDisconnect());
    EXPECT_EQ(client.lines(), QList<QByteArray>{R"({"type":"answer","approve":true})"});
    EXPECT_TRUE(prompt->closed());
    EXPECT_TRUE(service->prompts().isEmpty());
}

// Text passes from the view model through the source's request to the prompt and out on the
// socket. Each line carries the whole text of the field, not the change, with a quote escaped as
// JSON requires. Four calls give three lines here, since the empty text sends none.
TEST_F(AgentBridgeTest, TypingSendsEachNonEmptyTextAndEnterSubmitsIt) {
    auto& client = promptingClient(AgentPromptKind::unlock, 1);
    ServiceAgentPromptSource source(*service);
    AgentPromptViewModel model(source.current());

    model.passwordChanged(QStringLiteral("é"));
    model.passwordChanged(QStringLiteral("é\""));
    model.passwordChanged(QString()); // the field was cleared: nothing
    model.submitPassword(QStringLiteral("é\""));
    // Had the cleared field been sent, its line would stand third, ahead of the submit, and the
    // comparison below would fail.
    ASSERT_TRUE(client.waitForLines(3));
    EXPECT_EQ(client.lines(),
              (QList<QByteArray>{R"({"pw":"é","submit":false})", R"({"pw":"é\"","submit":false})",
                                 R"({"pw":"é\"","submit":true})"}));
    // Submitting leaves the prompt open: after a wrong password the owner types again.
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(service->prompts().size(), 1);
}

TEST_F(AgentBridgeTest, DenyingTwiceSendsOneAnswerAndAnsweringAfterCloseSendsNothing) {
    auto& denied = promptingClient(AgentPromptKind::approve, 1);
    auto& closed = promptingClient(AgentPromptKind::approve, 2);
    // Keeps the second prompt reachable after it has left the queue. It is at index 1, because the
    // prompt to be denied was queued first.
    const auto closedPrompt = service->prompts().at(1);
    {
        ServiceAgentPromptSource source(*service);
        AgentPromptViewModel model(source.current());
        // The first deny writes the answer and closes the prompt. The second finds it closed and
        // writes nothing, so the client sees one line.
        model.deny();
        model.deny();
    }
    EXPECT_TRUE(denied.waitForDisconnect());
    EXPECT_EQ(denied.lines(), QList<QByteArray>{R"({"type":"answer","approve":false})"});

    // Closing ends the connection without a line, so the module can tell a withdrawn prompt from a
    // refusal. The answer that follows meets a closed prompt and is dropped.
    closedPrompt->close();
    closedPrompt->answer(true);
    EXPECT_TRUE(closed.waitForDisconnect());
    EXPECT_TRUE(closed.lines().isEmpty());
    EXPECT_TRUE(service->prompts().isEmpty());
}

// What deny() does depends on the kind of prompt. An approve request gets an explicit no on the
// wire, while an unlock request has no such answer and just loses its connection.
TEST_F(AgentBridgeTest, BackActionAnswersApproveWithNoAndClosesUnlock) {
    struct Case {
        AgentPromptKind kind;
        QList<QByteArray> expected;
    };
    // Each round ends with an empty queue. The next one relies on that, because promptingClient
    // waits for a queue of exactly one prompt by default.
    for (const auto& c : {Case{AgentPromptKind::approve, {R"({"type":"answer","approve":false})"}},
                          Case{AgentPromptKind::unlock, {}}}) {
        auto& client = promptingClient(c.kind);
        ServiceAgentPromptSource source(*service);
        source.current()->deny();
        EXPECT_TRUE(client.waitForDisconnect());
        EXPECT_EQ(client.lines(), c.expected);
        EXPECT_TRUE(service->prompts().isEmpty());
    }
}

TEST_F(AgentBridgeTest, AFailedWriteClosesThePromptAndNothingMoreIsSent) {
    promptingClient(AgentPromptKind::unlock).abort(); // the module is gone; the app has not noticed
    const auto prompt = service->current();
    // Makes sure the prompt is still open, so that the failing write is tried on a prompt the
    // service takes for live. No event loop may run between the abort and the write.
    ASSERT_TRUE(prompt && !prompt->closed());
    prompt->sendPassword(QStringLiteral("secret-1"), false);
    EXPECT_TRUE(waitUntil([&] { return prompt->closed(); }));
    EXPECT_TRUE(service->prompts().isEmpty());

    // The same through a channel that refuses the write: closed at once, and never written to
    // again.
    FakeChannelLog log;
    log.failWrites = true;
    // The fake prompt writes to `log` instead of a socket, which lets the failure happen inside
    // the call. It is enqueued by hand, so its removal from the queue can be checked too.
    const auto fake = fakePrompt(AgentPromptKind::unlock, log);
    service->enqueue(fake);
    fake->sendPassword(QStringLiteral("secret-2"), false);
    EXPECT_TRUE(fake->closed());
    EXPECT_EQ(log.ends, 1);
    // The channel accepts writes again from here. An empty list of lines therefore proves that the
    // prompt itself stays silent after closing, not that the channel refused a second time.
    log.failWrites = false;
    fake->sendPassword(QStringLiteral("secret-2"), true);
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_TRUE(service->prompts().isEmpty());
}

// --- The queue ---------------------------------------------------------------------------

TEST_F(AgentBridgeTest, PromptsQueueAndShowOldestFirst) {
    // Created before the first request, so it counts one signal for each of the three prompts
    // queued below.
    QSignalSpy changes(service.get(), &AgentPromptService::changed);
    auto& first = promptingClient(AgentPromptKind::approve, 1);
    promptingClient(AgentPromptKind::unlock, 2);
    auto& third = promptingClient(AgentPromptKind::approve, 3);
    EXPECT_EQ(changes.count(), 3);
    ServiceAgentPromptSource source(*service);
    // Keeping this request alive also makes the later inequality meaningful: a new wrapper cannot
    // take the address of one that still exists.
    const auto firstRequest = source.current();
    EXPECT_EQ(firstRequest->kind(), AgentPromptKind::approve);
    EXPECT_EQ(source.current(), firstRequest) << "same wrapper while the prompt stays current";

    // A disconnect from the module's side removes its prompt without an answer, and the next
    // oldest becomes current. The unlock prompt is then closed from the app's side, which moves on
    // to the third in the same way.
    first.disconnect(); // the module withdrew its request
    ASSERT_TRUE(waitUntil([&] { return service->prompts().size() == 2; }));
    EXPECT_EQ(source.current()->kind(), AgentPromptKind::unlock);
    EXPECT_NE(source.current(), firstRequest);
    source.current()->close();
    EXPECT_EQ(source.current()->kind(), AgentPromptKind::approve);
    source.current()->answer(true);
    EXPECT_TRUE(third.waitForDisconnect());
    EXPECT_EQ(third.lines().size(), 1);
    // With the queue empty, the source gives null instead of a closed request.
    EXPECT_EQ(source.current(), nullptr);
}

TEST_F(AgentBridgeTest, ModuleHidesShowsAndReportsWrongPasswords) {
    auto& client = promptingClient(AgentPromptKind::unlock);
    ServiceAgentPromptSource source(*service);
    // Built before the prompt is hidden and used again after it is shown. It keeps its request
    // through both, so the wrong-password reports still reach it.
    AgentPromptViewModel model(source.current());
    QSignalSpy sourceChanges(&source, &AgentPromptSource::changed);

    client.send({{"type", "hide"}});
    ASSERT_TRUE(waitUntil([&] { return service->current()->hidden(); }));
    EXPECT_EQ(source.current(), nullptr) << "a hidden prompt is not shown";
    client.send({{"type", "show"}});
    ASSERT_TRUE(waitUntil([&] { return !service->current()->hidden(); }));
    ASSERT_TRUE(source.current());
    // One change for the hide and one for the show. The spy starts after the prompt was queued, so
    // its arrival is not counted.
    EXPECT_EQ(sourceChanges.count(), 2);

    // Submitting puts the model into its checking state, and the module's report ends that and
    // raises the count. The second report comes without a new submit and is counted as well, so
    // the count follows reports, not submits.
    model.submitPassword(QStringLiteral("wrong-one"));
    EXPECT_TRUE(model.isChecking());
    client.reportWrongPassword();
    ASSERT_TRUE(waitUntil([&] { return model.wrongPasswordCount() == 1; }));
    EXPECT_FALSE(model.isChecking());
    client.reportWrongPassword();
    ASSERT_TRUE(waitUntil([&] { return model.wrongPasswordCount() == 2; }));
    EXPECT_TRUE(client.isConnected());
}

// --- Bad input closes only its own connection --------------------------------------------

TEST_F(AgentBridgeTest, MalformedOrOversizedLinesCloseOnlyTheirConnection) {
    // One waiting prompt and one watcher stand by during all the cases. Both must outlive every
    // bad connection.
    auto& good = promptingClient(AgentPromptKind::approve);
    auto& watcher = connectClient();
    watcher.hello(1);
    ASSERT_TRUE(watcher.waitForLines(1));

    // One byte over the limit by itself. The case in pieces sends the same bytes in two writes, so
    // the limit has to apply to the text gathered for a line and not to a single read.
    const QByteArray longLine(agent_bridge::kMaxLineBytes + 1, 'x');
    struct Case {
        const char* name;
        QList<QByteArray> sends;
    };
    // Where a case has two sends, the first is a valid line that gives the connection its role,
    // and the second is a message that role does not allow.
    const Case cases[] = {
        {"not JSON", {"not json\n"}},
        {"not an object", {"[1,2]\n"}},
        {"empty line", {"\n"}},
        {"invalid UTF-8", {"{\"type\":\"approve\",\"agent\":\"\xff\"}\n"}},
        {"no type", {"{\"agent\":\"x\"}\n"}},
        {"unknown type", {"{\"type\":\"steal\"}\n"}},
        {"wrong member type", {"{\"type\":\"approve\",\"agent\":5}\n"}},
        {"too long with its line feed",
         {"{\"type\":\"approve\",\"agent\":\"" + longLine + "\"}\n"}},
        {"too long without a line feed", {longLine}},
        {"too long in pieces", {longLine.left(9000), longLine.mid(9000)}},
        {"wrong password on an approve prompt",
         {"{\"type\":\"approve\"}\n", "{\"type\":\"wrongPassword\"}\n"}},
        {"an answer sent by the module", {"{\"type\":\"unlock\"}\n", "{\"type\":\"answer\"}\n"}},
        {"a request on a watch connection", {"{\"type\":\"hello\"}\n", "{\"type\":\"approve\"}\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a warning from an earlier connection cannot satisfy this
        // one.
        LogCapture log;
        auto& bad = connectClient();
        for (const auto& bytes : c.sends) {
            bad.sendRaw(bytes);
            // Gives the app time to read one piece before the next is sent, which is what makes
            // the cases with two sends arrive as separate reads.
            QTest::qWait(5);
        }
        EXPECT_TRUE(bad.waitForDisconnect());
        EXPECT_TRUE(log.contains(QStringLiteral("WARNING AgentBridge: Closed agent connection")))
            << log.lines().join('\n').toStdString();
        // Some cases queue a prompt of their own before they break the rules. It has to go with
        // its connection, which leaves just the good client's prompt.
        EXPECT_TRUE(waitUntil([&] { return service->prompts().size() == 1; }));
        EXPECT_TRUE(good.isConnected());
        EXPECT_TRUE(watcher.isConnected());
    }
    // The prompt that waited through all the cases can still be answered, and its client receives
    // that one line and nothing from the others.
    service->current()->answer(true);
    EXPECT_TRUE(good.waitForDisconnect());
    EXPECT_EQ(good.lines(), QList<QByteArray>{R"({"type":"answer","approve":true})"});
}

// --- Who may connect, and who owns the socket --------------------------------------------

TEST_F(AgentBridgeTest, PeerOfAnotherUserIsRefusedClosedAndLogged) {
    const uint foreign = uint(::geteuid()) + 4242;
    // Replaces what the socket would report about its peer. Any user id other than our own will
    // do, and the sum is sure to differ from the effective id.
    service->bridge().setPeerCredentialsReader([foreign](qintptr) {
        return std::optional(AgentBridgeServer::PeerCredentials{foreign, 4242});
    });
    LogCapture log;
    AgentModuleClient client(socketPath());
    // Connecting succeeds even for a refused peer, because the kernel completes the connection
    // before the app looks at who it is. The refusal shows as a disconnect afterwards.
    ASSERT_TRUE(client.connectToApp());
    client.requestApprove();
    EXPECT_TRUE(client.waitForDisconnect());
    EXPECT_TRUE(
        log.contains(QStringLiteral("Refused an agent connection from user %1").arg(foreign)));
    // Leaves time for the request, already sent, to turn up in the queue if it had been read
    // despite the refusal.
    QTest::qWait(20);
    EXPECT_TRUE(service->prompts().isEmpty());
    EXPECT_TRUE(client.lines().isEmpty());
}

// As root the socket file's mode does not keep anyone out, so the peer check must: a client
// that really runs under another user id is refused.
TEST_F(AgentBridgeTest, ClientRunningUnderAnotherUidIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client under another user id";
    // Let the other user reach the socket at all, so that only the peer check stands between.
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(socketPath()).path()).constData(), 0755), 0);
    // Connecting to a Unix socket needs write permission on its file, which the private mode
    // denies to other users.
    ASSERT_EQ(::chmod(QFile::encodeName(socketPath()).constData(), 0777), 0);
    // Encoded before the fork, because building the byte array allocates memory and the child may
    // not do that.
    const QByteArray path = QFile::encodeName(socketPath());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code: 10 if it could not change its ids, 11 if it could
    // not connect, 12 if it received a byte, and 0 if it was turned away. Groups have to be
    // dropped before the user id, since changing them needs the root rights that setuid gives up.
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(11);
        const char request[] = "{\"type\":\"approve\",\"protocol\":1}\n";
        (void)::write(fd, request, sizeof request - 1);
        // This read blocks until the app closes the connection, so the child ends only after the
        // app has dealt with it.
        char buffer[64];
        // The app closes it unread: end of file or a reset, and never a byte.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::_exit(got <= 0 ? 0 : 12);
    }
    LogCapture log;
    int status = -1;
    // Polls with WNOHANG so that the app's event loop keeps running meanwhile. A blocking wait
    // would deadlock: the child waits for the app to close the connection, and the app would be
    // waiting for the child.
    EXPECT_TRUE(waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 5000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Refused an agent connection from user 65534")));
    EXPECT_TRUE(service->prompts().isEmpty());
}

TEST_F(AgentBridgeTest, SocketIsPrivateAndRemovedWhenTheServiceEnds) {
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link at this path would not pass for the
    // socket. The mask below strips the file type and leaves the permission bits.
    ASSERT_EQ(::lstat(QFile::encodeName(socketPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Destroying the service is all it takes to remove the socket file, with no separate stop
    // call.
    service.reset();
    EXPECT_FALSE(QFile::exists(socketPath()));
}

TEST_F(AgentBridgeTest, SecondInstanceLeavesALiveSocketAlone) {
    // Uses the path the fixture's service already listens on. A path in use makes start() return
    // false instead of throwing, and the loser must not remove the file, or the first instance
    // could no longer be reached.
    AgentPromptService second(socketPath(), clock, pairedWithThisProgram());
    EXPECT_FALSE(runTask(second.start()).get());
    EXPECT_FALSE(second.isListening());
    // Requests still reach the first instance.
    promptingClient(AgentPromptKind::approve);
    // The helper above waited on the first service's queue, so the request is known to have
    // arrived there and not here.
    EXPECT_TRUE(second.prompts().isEmpty());
}

// A socket file left by an app that ended without cleaning up is replaced; anything at the
// path that is not a socket is left alone.
TEST(AgentBridgeStartTest, StaleSocketIsReplacedAndOtherFilesAreKept) {
    QTemporaryDir dir;
    const QString stalePath = dir.filePath(QStringLiteral("stale.sock"));
    {
        const QByteArray path = QFile::encodeName(stalePath);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // Binding is what creates the file. Closing the descriptor does not remove it, which
        // leaves the same trace as an app that ended abruptly.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd); // bound, never listened on, and the file stays
        ASSERT_TRUE(QFile::exists(stalePath));
    }
    AgentPromptService service(stalePath, Clock::system());
    EXPECT_TRUE(runTask(service.start()).get());
    AgentModuleClient client(stalePath);
    ASSERT_TRUE(client.connectToApp());
    client.requestApprove();
    // Just the number of prompts is checked, so this holds for a pairing question as well as for
    // an approve prompt. It shows that the new socket takes requests.
    EXPECT_TRUE(waitUntil([&] { return service.prompts().size() == 1; }));

    const QString filePath = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(filePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    AgentPromptService other(filePath, Clock::system());
    // Start fails on an ordinary file, and the content is read back to show that it was neither
    // deleted nor truncated on the way.
    EXPECT_FALSE(runTask(other.start()).get());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

// --- The module's view of the session ----------------------------------------------------

TEST_F(AgentBridgeTest, WatchConnectionFollowsUnlockPolicyAndLock) {
    // Undoes the fixture's unlock, so the watcher's first line describes a closed session. The
    // lock happens before the watcher connects and so sends it nothing.
    service->sessionLocking(false);
    auto& watcher = connectClient();
    watcher.hello(1);
    ASSERT_TRUE(watcher.waitForLines(1));
    EXPECT_EQ(
        watcher.lines().at(0),
        R"({"type":"state","event":"hello","open":false,"openedAt":null,"limit":null,"policy":null})");

    QCoro::waitFor(service->sessionUnlocked(policyWithLimit(OpenRule::week)));
    // The revision goes out as `rev`. Ids are sent just for the folder with the `always` rule:
    // "Work" keeps its "a1", while "Home" has the `each` rule and goes out without its "x".
    service->setPolicy(StoredPolicy(
        PolicyState::ok,
        OpenPolicy(OpenRule::week,
                   {{QStringLiteral("Work"), FolderRule(OpenRule::always, {QStringLiteral("a1")})},
                    {QStringLiteral("Home"), FolderRule(OpenRule::each, {QStringLiteral("x")})}}),
        1778050000));
    // The argument becomes `manual` in the locked line.
    service->sessionLocking(true);
    // The count includes the hello line already received: hello, unlocked, policy and locked, one
    // line for each event and in that order.
    ASSERT_TRUE(watcher.waitForLines(4));
    const auto lines = watcher.lines();
    EXPECT_EQ(lines.at(1),
              R"({"type":"state","event":"unlocked","open":true,)"
              R"("openedAt":"2026-05-06T07:08:09.000Z","limit":"week","policy":null})");
    EXPECT_EQ(
        lines.at(2),
        R"({"type":"state","event":"policy","open":true,"openedAt":"2026-05-06T07:08:09.000Z",)"
        R"("limit":"week","policy":{"state":"ok","rev":1778050000,"limit":"week",)"
        R"("folders":{"Work":{"rule":"always","ids":["a1"]},"Home":{"rule":"each"}}}})");
    // Locking clears the opening time, the limit and the policy together, so a watcher keeps
    // nothing from the open session.
    EXPECT_EQ(lines.at(3), R"({"type":"state","event":"locked","manual":true,"open":false,)"
                           R"("openedAt":null,"limit":null,"policy":null})");
    EXPECT_FALSE(service->session().isOpen());
}

TEST_F(AgentBridgeTest, ModuleIsOutOfDateWhenItSpeaksAnOlderBridge) {
    struct Case {
        const char* name;
        Json first;
        bool outdated;
    };
    const Case cases[] = {
        {"hello with the current version", {{"type", "hello"}, {"protocol", 1}}, false},
        {"hello with an older version", {{"type", "hello"}, {"protocol", 0}}, true},
        {"hello without a version", {{"type", "hello"}}, true},
        {"request with the current version", {{"type", "approve"}, {"protocol", 1}}, false},
        {"request without a version", {{"type", "approve"}}, true},
    };
    EXPECT_FALSE(service->moduleWatch().isOutdated()) << "nothing heard yet";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& client = connectClient();
        client.send(c.first);
        // Both conditions are needed. Before anything is heard the watch is not outdated, so a
        // case that expects false would pass before its message arrived. A message without a
        // version gives the protocol a value as well, one that counts as outdated.
        EXPECT_TRUE(waitUntil([&] {
            return service->moduleWatch().protocol().has_value() &&
                   service->moduleWatch().isOutdated() == c.outdated;
        }));
        client.disconnect();
        // Forgets the version heard, so the next case cannot pass on the result of this one.
        service->moduleWatch().reset();
    }
}

TEST_F(AgentBridgeTest, UnreadableOpenLimitCountsAsEachAndTheMarkerStillGoes) {
    // Locking leaves a marker file next to the socket. It is checked here so that its absence
    // further down means something.
    service->sessionLocking(true);
    ASSERT_TRUE(QFile::exists(socketPath() + QStringLiteral(".locked")));
    LogCapture log;
    // The co_return after the throw is not reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the call itself instead of being delivered through the task.
    auto failing = []() -> QCoro::Task<StoredPolicy> {
        throw StateError(kVaultLocked);
        co_return StoredPolicy();
    };
    QCoro::waitFor(service->sessionUnlocked(failing));
    // A failed read still opens the session and falls back to `each`, and the marker is removed as
    // after a normal unlock.
    EXPECT_EQ(service->session().openLimit, OpenRule::each);
    EXPECT_TRUE(log.contains(
        QStringLiteral("WARNING AuthProvider: Cannot read the open limit (StateError)")))
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(socketPath() + QStringLiteral(".locked")));

    const auto month = policyWithLimit(OpenRule::month);
    // A changed password reads the limit anew: the fallback `each` gives way to `month`, and the
    // session stays open.
    QCoro::waitFor(service->sessionPasswordChanged(month));
    EXPECT_EQ(service->session().openLimit, OpenRule::month);
    EXPECT_TRUE(service->session().isOpen());
    for (auto clear :
         {&AgentPromptService::sessionServerLeaving, &AgentPromptService::sessionResetting}) {
        // Unlocks again in each round, so the closed session and the absent limit come from the
        // call under test and not from the round before.
        QCoro::waitFor(service->sessionUnlocked(month));
        (service.get()->*clear)();
        EXPECT_FALSE(service->session().isOpen());
        EXPECT_FALSE(service->session().openLimit.has_value());
    }
}

// --- Who is asking -----------------------------------------------------------------------

TEST_F(AgentBridgeTest, EveryPromptNamesTheProgramThatAsks) {
    promptingClient(AgentPromptKind::approve);
    const auto prompt = service->current();
    const AgentProgram me = thisProgram();
    EXPECT_EQ(prompt->details().programPath, me.path);
    // The client lives in this process, so the peer the service sees is the test program itself,
    // with its own path and pid.
    EXPECT_EQ(prompt->details().programPid, QCoreApplication::applicationPid());
    AgentPromptViewModel model(std::make_shared<AgentPromptRequest>(prompt));
    EXPECT_EQ(model.programLine(), QStringLiteral("Program: %1 (pid %2)")
                                       .arg(me.path)
                                       .arg(QCoreApplication::applicationPid()));
}

// A program the owner has not paired raises one pairing question and gets nothing — no
// prompt, no state line — until the owner allows it; then what it asked goes ahead.
TEST_F(AgentBridgeTest, UnpairedProgramGetsNoPromptUntilTheOwnerAllowsIt) {
    const AgentProgram me = thisProgram();
    // Removes the pairing the fixture made, so this program counts as unknown from the next
    // connection on.
    service->pairings().forget(me.path);
    auto& asking = connectClient();
    asking.requestApprove();
    auto& watching = connectClient();
    watching.hello(1);
    ASSERT_TRUE(waitUntil([&] { return service->prompts().size() == 1; }));
    // Gives a second question time to appear. The wait above ends as soon as there is one, which
    // would not reveal another on its way.
    QTest::qWait(50);
    ASSERT_EQ(service->prompts().size(), 1) << "one question for both connections";
    const auto question = service->current();
    EXPECT_EQ(question->kind(), AgentPromptKind::pair);
    EXPECT_EQ(question->details().programPath, me.path);
    EXPECT_FALSE(question->details().programChanged);
    AgentPromptViewModel model(std::make_shared<AgentPromptRequest>(question));
    EXPECT_EQ(model.title(), QStringLiteral("Allow %1 to act as your agent module?").arg(me.path));
    EXPECT_TRUE(asking.lines().isEmpty());
    EXPECT_TRUE(watching.lines().isEmpty());
    EXPECT_FALSE(service->moduleWatch().protocol().has_value()) << "its hello is not heard yet";

    // Approving a pairing question stores the pairing and releases what both connections had
    // asked: the held request becomes an approve prompt, and the held hello gets its state line.
    model.approve();
    // The count alone would already be true, because the question was itself the single prompt.
    // Checking the kind makes this wait for the request that takes its place.
    ASSERT_TRUE(waitUntil(
        [&] { return service->prompts().size() == 1 && service->current()->isApprove(); }));
    EXPECT_EQ(service->pairings().standingOf(me), AgentPairings::Standing::paired);
    ASSERT_TRUE(watching.waitForLines(1));
    EXPECT_TRUE(watching.lines().at(0).startsWith(R"({"type":"state","event":"hello")"));
    EXPECT_TRUE(question->closed());
    EXPECT_TRUE(asking.lines().isEmpty()) << "the pairing answer never goes on the wire";
}

TEST_F(AgentBridgeTest, RefusedProgramIsClosedAndNotAskedAgain) {
    service->pairings().forget(thisProgram().path);
    auto& first = connectClient();
    first.requestUnlock();
    ASSERT_TRUE(waitUntil([&] { return service->prompts().size() == 1; }));
    // Denying the question closes the connection without a line, although the request behind it
    // was an unlock that never became a prompt.
    service->current()->deny();
    EXPECT_TRUE(first.waitForDisconnect());
    EXPECT_TRUE(first.lines().isEmpty());
    EXPECT_TRUE(service->prompts().isEmpty());

    LogCapture log;
    // A new connection from the same program. The refusal outlasts the connection it was given on,
    // so this one is closed without asking the owner.
    auto& again = connectClient();
    again.hello(1);
    EXPECT_TRUE(again.waitForDisconnect());
    EXPECT_TRUE(again.lines().isEmpty());
    EXPECT_TRUE(service->prompts().isEmpty()) << "no second question";
    EXPECT_TRUE(log.contains(QStringLiteral("is not allowed to act as the agent module")));
}

// Paired by path, but the file's content is not what the owner allowed: asked again, marked
// as changed, and served nothing meanwhile. A question nobody waits for any more goes.
TEST_F(AgentBridgeTest, ChangedExecutableIsAskedAgainAndTheQuestionGoesWithItsConnection) {
    AgentProgram old = thisProgram();
    // Has the length of a SHA-256 hash in hex digits but is not this program's. The path stays the
    // same, and a known path with another hash is what gives the standing `changed`.
    old.sha256 = QByteArray(64, 'a');
    service->pairings().pair(old);
    EXPECT_EQ(service->pairings().standingOf(thisProgram()), AgentPairings::Standing::changed);

    auto& client = connectClient();
    client.requestApprove();
    ASSERT_TRUE(waitUntil([&] { return service->prompts().size() == 1; }));
    EXPECT_EQ(service->current()->kind(), AgentPromptKind::pair);
    EXPECT_TRUE(service->current()->details().programChanged);
    AgentPromptViewModel model(std::make_shared<AgentPromptRequest>(service->current()));
    EXPECT_EQ(model.requestLine(),
              QStringLiteral("This program has changed since you allowed it."));
    client.disconnect();
    EXPECT_TRUE(waitUntil([&] { return service->prompts().isEmpty(); }));
    // No answer was given, so the withdrawn question alters nothing: the old pairing stays, and
    // the next connection will be asked about again.
    EXPECT_EQ(service->pairings().standingOf(thisProgram()), AgentPairings::Standing::changed);
}

TEST_F(AgentBridgeTest, ProgramThatCannotBeIdentifiedIsRefused) {
    service->setProgramReader([](std::shared_ptr<const AgentSocketPeer> peer) {
        // Only the pid is filled in. Without a path and a hash there is nothing the owner could
        // pair, so the connection is closed and no question is raised.
        AgentProgram unknown;
        unknown.pid = peer->pid();
        return QtFuture::makeReadyFuture(unknown);
    });
    auto& client = connectClient();
    client.requestApprove();
    EXPECT_TRUE(client.waitForDisconnect());
    EXPECT_TRUE(service->prompts().isEmpty());
}

// The read of a program (a hash of its executable) is called off when its connection goes, so
// a program that connects and leaves cannot keep the bridge's workers busy.
TEST_F(AgentBridgeTest, ReadOfAProgramIsCancelledWhenItsConnectionCloses) {
    // Shared because a QPromise cannot be copied, while both the reader and the test need it. It
    // is started and left unfinished, so the read stays pending for as long as the test wants.
    auto promise = std::make_shared<QPromise<AgentProgram>>();
    promise->start();
    service->setProgramReader(
        [promise](std::shared_ptr<const AgentSocketPeer>) { return promise->future(); });
    auto& client = connectClient();
    client.requestApprove();
    // Lets the request reach the reader. The check that follows shows that the read is not
    // cancelled while its client is connected, so the cancellation later must come from the
    // disconnect.
    QTest::qWait(20);
    EXPECT_FALSE(promise->isCanceled());
    client.disconnect();
    EXPECT_TRUE(waitUntil([&] { return promise->isCanceled(); }));
    promise->finish();
}

TEST(AgentPairingsTest, PairingsSurviveInTheFileAndADamagedFileCountsAsEmpty) {
    QTemporaryDir dir;
    // The "settings" folder does not exist yet, so the first pairing has to create it along with
    // the file.
    const QString file = dir.filePath(QStringLiteral("settings/agent_modules.json"));
    const AgentProgram me = thisProgram();
    ASSERT_TRUE(me.known());
    {
        // Lives in a scope of its own, so what follows can come just from the file. With no file
        // yet, the program counts as unpaired instead of causing an error.
        AgentPairings pairings(file);
        EXPECT_EQ(pairings.standingOf(me), AgentPairings::Standing::unpaired);
        EXPECT_TRUE(pairings.pair(me));
    }
    // The file lists programs that may act for the owner, so neither the group nor others may read
    // it.
    EXPECT_EQ(QFile(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(AgentPairings(file).standingOf(me), AgentPairings::Standing::paired);
    AgentProgram other = me;
    other.sha256 = QByteArray(64, 'b');
    EXPECT_EQ(AgentPairings(file).standingOf(other), AgentPairings::Standing::changed);

    // Three kinds of damage: text that does not parse, valid JSON that is not an object, and an
    // entry whose path is a number. Each has to give an empty list instead of an exception.
    for (const QByteArray& damaged : {QByteArray("{not json"), QByteArray("[1]"),
                                      QByteArray(R"({"agentModules":[{"path":5}]})")}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damaged);
        out.close();
        EXPECT_TRUE(AgentPairings(file).paired().isEmpty()) << damaged.toStdString();
    }
}

TEST(AgentProgramTest, NamesAreShownWithoutControlOrDirectionCharacters) {
    EXPECT_EQ(displaySafe(QStringLiteral("/usr/bin/agent")), QStringLiteral("/usr/bin/agent"));
    // The line feed, the escape character and the right-to-left override each become one
    // replacement character, so the reader sees that something stood there. The printable rest of
    // the colour code, "[31m", stays. An override left in place could make "txt.exe" read
    // backwards and hide the real ending.
    EXPECT_EQ(displaySafe(QString::fromUtf8("a\nb\x1b[31mc\u202etxt.exe")),
              QString::fromUtf8("a\uFFFDb\uFFFD[31mc\uFFFDtxt.exe"));
    // Letters outside ASCII and a character stored as a surrogate pair pass unchanged, so the
    // filter must not treat half of a pair as a control character.
    EXPECT_EQ(displaySafe(QString::fromUtf8("Zoë 🦊")), QString::fromUtf8("Zoë 🦊"));
}

// --- Bounds --------------------------------------------------------------------------------

TEST_F(AgentBridgeTest, FifthPromptFromOneProgramIsRefused) {
    // Fills the allowance of one program. All these clients share this process, so they count
    // together. The log text checked below contains the number 4 and has to be changed along with
    // the constant.
    for (int i = 1; i <= agent_bridge::kMaxPromptsPerProgram; ++i)
        promptingClient(AgentPromptKind::approve, i);
    LogCapture log;
    auto& fifth = connectClient();
    fifth.requestApprove();
    EXPECT_TRUE(fifth.waitForDisconnect());
    EXPECT_TRUE(fifth.lines().isEmpty());
    EXPECT_EQ(service->prompts().size(), agent_bridge::kMaxPromptsPerProgram);
    EXPECT_TRUE(log.contains(QStringLiteral("more than 4 prompts waiting from process")));
    // A second request on one connection is refused as well.
    auto& twice = connectClient();
    // Frees a place first. Otherwise the next connection could be closed for the number of
    // prompts, and its second request would prove nothing.
    service->current()->answer(false);
    twice.requestApprove();
    twice.requestApprove();
    EXPECT_TRUE(twice.waitForDisconnect());
}

// Many programs asking at once: connections, queue and the memory they hold stay bounded,
// and the owner's own prompts still come through afterwards.
TEST_F(AgentBridgeTest, ConnectionsAndQueueStayBoundedUnderAFlood) {
    // Each connection claims a process of its own, so that only the overall caps hold.
    auto nextPid = std::make_shared<qint64>(100000);
    // The counter is shared so that the reader can raise it on each call. The first connection
    // gets pid 100001, the next 100002, and so on, all under our own user id so that the peer
    // check lets them in.
    service->bridge().setPeerCredentialsReader([nextPid](qintptr) {
        return std::optional(AgentBridgeServer::PeerCredentials{uint(::geteuid()), ++*nextPid});
    });
    // The invented pids belong to no process that could be looked up, so the peer object has to be
    // faked as well.
    service->bridge().setSocketPeerReader(
        [](qintptr, qint64 pid) { return std::make_shared<FakeSocketPeer>(pid); });
    const AgentProgram me = thisProgram();
    // The path and hash are those of the paired program, so no pairing question comes up. Only the
    // pid differs, which keeps each connection within the limit for one process.
    service->setProgramReader([me](std::shared_ptr<const AgentSocketPeer> peer) {
        AgentProgram program = me;
        program.pid = peer->pid();
        return QtFuture::makeReadyFuture(program);
    });
    std::vector<std::unique_ptr<AgentModuleClient>> flood;
    for (int i = 0; i < 200; ++i) {
        flood.push_back(std::make_unique<AgentModuleClient>(socketPath()));
        // A failed connect is accepted here, since the bridge may be full. What counts is that the
        // caps hold, not that each of the 200 gets in.
        if (flood.back()->connectToApp(500))
            flood.back()->requestApprove();
        // Lets the app handle new connections between clients. The caps are then checked in each
        // round, so going over them briefly would be noticed too.
        QCoreApplication::processEvents();
        ASSERT_LE(service->bridge().openConnections(), agent_bridge::kMaxConnections);
        ASSERT_LE(service->prompts().size(), agent_bridge::kMaxQueuedPrompts);
    }
    EXPECT_TRUE(
        waitUntil([&] { return service->prompts().size() == agent_bridge::kMaxQueuedPrompts; }));
    service->denyAll();
    EXPECT_TRUE(waitUntil([&] { return service->prompts().isEmpty(); }));
    // The clients still exist at this point, so the count falls to zero because the app closed the
    // connections, not because the clients left.
    EXPECT_TRUE(waitUntil([&] { return service->bridge().openConnections() == 0; }));
    flood.clear();
    // Waits for a queue of exactly one prompt, which shows that denying the flood gave its places
    // back.
    promptingClient(AgentPromptKind::approve);
}

TEST_F(AgentBridgeTest, SilentConnectionIsClosed) {
    // Set before connecting, so that the shorter time applies to the connection made next.
    service->bridge().setFirstLineMs(100);
    LogCapture log;
    auto& silent = connectClient();
    EXPECT_TRUE(silent.waitForDisconnect());
    EXPECT_TRUE(log.contains(QStringLiteral("nothing said within 100 ms")));
    // A watch connection that said hello stays, however quiet it is afterwards.
    auto& watcher = connectClient();
    watcher.hello(1);
    ASSERT_TRUE(watcher.waitForLines(1));
    // More than twice the time allowed for a first line, so a timer still running after the hello
    // would have closed the connection by now.
    QTest::qWait(250);
    EXPECT_TRUE(watcher.isConnected());
}

TEST_F(AgentBridgeTest, HiddenFirstPromptDoesNotHoldBackTheOthersAndDenyAllEndsEveryOne) {
    auto& hiding = promptingClient(AgentPromptKind::approve, 1);
    auto& second = promptingClient(AgentPromptKind::unlock, 2);
    auto& third = promptingClient(AgentPromptKind::approve, 3);
    ServiceAgentPromptSource source(*service);
    hiding.send({{"type", "hide"}});
    ASSERT_TRUE(waitUntil([&] { return service->prompts().at(0)->hidden(); }));
    ASSERT_TRUE(source.current());
    EXPECT_EQ(source.current()->kind(), AgentPromptKind::unlock);
    // The hidden prompt counts among those waiting, although the source passes over it when
    // choosing what to show.
    EXPECT_EQ(source.waiting(), 3);

    source.denyAll();
    // The queue is empty as soon as the call returns, with no wait. The hidden prompt is ended
    // too: both approve requests are told no, and the unlock request is just closed.
    EXPECT_TRUE(service->prompts().isEmpty());
    for (auto* client : {&hiding, &second, &third})
        EXPECT_TRUE(client->waitForDisconnect());
    EXPECT_EQ(hiding.lines(), QList<QByteArray>{R"({"type":"answer","approve":false})"});
    EXPECT_TRUE(second.lines().isEmpty());
    EXPECT_EQ(third.lines(), QList<QByteArray>{R"({"type":"answer","approve":false})"});
}

// The limit the owner changes while the vault is open is the one the module hears next.
TEST_F(AgentBridgeTest, StateLimitFollowsAChangeOfTheOpenLimit) {
    auto& watcher = connectClient();
    watcher.hello(1);
    ASSERT_TRUE(watcher.waitForLines(1));
    // The fixture has opened the session already, yet unlocking again still sends the watcher a
    // line. Hello, unlocked and policy make the three lines awaited, so the policy is at index 2.
    QCoro::waitFor(service->sessionUnlocked(policyWithLimit(OpenRule::week)));
    service->setPolicy(StoredPolicy(PolicyState::ok, OpenPolicy(OpenRule::hour), 2));
    ASSERT_TRUE(watcher.waitForLines(3));
    const auto state = watcher.messages().at(2);
    EXPECT_EQ(state["event"], "policy");
    EXPECT_EQ(state["limit"], "hour");
    EXPECT_EQ(service->session().openLimit, OpenRule::hour);
    // While locked, rules read do not open anything.
    service->sessionLocking(false);
    // A policy that arrives while locked must not bring a limit back, since the session has one
    // just while it is open.
    service->setPolicy(StoredPolicy(PolicyState::ok, OpenPolicy(OpenRule::day), 3));
    EXPECT_FALSE(service->session().openLimit.has_value());
}

// Only a prompt of the paired module on screen may hold back the idle lock: a hidden prompt and
// a pairing question nobody answers do not, and nothing is answerable once the vault locked.
TEST_F(AgentBridgeTest, AutoLockFiresOnTimeWithAHiddenPromptAndAPairingQuestionQueued) {
    auto& hiding = promptingClient(AgentPromptKind::unlock, 1);
    hiding.send({{"type", "hide"}});
    ASSERT_TRUE(waitUntil([&] { return service->prompts().at(0)->hidden(); }));
    AgentPromptDetails unpaired;
    unpaired.programPath = QStringLiteral("/tmp/not-paired");
    // Queued directly, with a callback that does nothing, because this question is meant to stay
    // unanswered.
    service->enqueue(AgentPrompt::createPairing(unpaired, [](bool) {}));
    ASSERT_EQ(service->prompts().size(), 2);

    AutoLockService autoLock(clock);
    // Tells the lock service whether a prompt may hold it back. The first prompt is hidden, so
    // what can be on screen is the pairing question, and for that this gives false.
    autoLock.setPromptShown([&] {
        const auto shown = service->onScreen();
        return shown && !shown->isPairing();
    });
    QSignalSpy locks(&autoLock, &AutoLockService::lockRequested);
    autoLock.setLockAfterMinutes(5);
    autoLock.setArmed(true);
    // Five minutes are 300000 ms. At 299999 nothing may happen, and one more millisecond has to
    // bring exactly one lock request. The fixed clock makes this exact, and check() is called by
    // hand.
    clock.advanceMs(5 * 60 * 1000 - 1);
    autoLock.check();
    EXPECT_EQ(locks.size(), 0);
    clock.advanceMs(1);
    autoLock.check();
    EXPECT_EQ(locks.size(), 1) << "locked on time";

    // Over the lock nothing waiting is answerable; it comes back once the vault is open.
    service->sessionLocking(false);
    ServiceAgentPromptSource source(*service);
    // The module can still withdraw its hide while the vault is locked. The prompt's own flag
    // changes, but neither the source nor the service offers it until the unlock below.
    hiding.send({{"type", "show"}});
    ASSERT_TRUE(waitUntil([&] { return !service->prompts().at(0)->hidden(); }));
    EXPECT_EQ(source.current(), nullptr);
    EXPECT_EQ(service->onScreen(), nullptr);
    QCoro::waitFor(service->sessionUnlocked(policyWithLimit(OpenRule::week)));
    ASSERT_TRUE(source.current());
    // The unlock prompt is first in the queue again, ahead of the pairing question that was queued
    // after it.
    EXPECT_EQ(source.current()->kind(), AgentPromptKind::unlock);
}

TEST(AgentPromptServiceInstanceTest, OneInstanceUntilReset) {
    AgentPromptService& first = AgentPromptService::instance();
    EXPECT_EQ(&AgentPromptService::instance(), &first);
    // After a reset no instance exists until the next call to instance(), which creates one.
    // hasInstance() does not create one itself, so it can be used to look.
    AgentPromptService::resetInstance();
    EXPECT_FALSE(AgentPromptService::hasInstance());
    AgentPromptService::instance();
    EXPECT_TRUE(AgentPromptService::hasInstance());
    // Leaves no shared instance behind for other tests in this process.
    AgentPromptService::resetInstance();
}

} // namespace
