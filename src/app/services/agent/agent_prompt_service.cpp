/*
 * Turns requests from agent module connections into prompts queued for the owner, and passes
 * session changes back to the connections that watch. An accepted connection enters the peer
 * table, its program is read asynchronously, and its lines are held until that program is paired;
 * handle() then lets it raise a prompt or become a watcher. Answers travel back through the
 * channel given to a request's prompt, while broadcast() sends the session state to the watchers.
 * Refusing, sending or closing can take a peer out of the table while a method is still running,
 * so entries are looked up again, copied or collected first.
 */
#include "services/agent/agent_prompt_service.h"

#include "models/errors.h"
#include "services/agent/agent_bridge.h"
#include "services/agent/agent_paths.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <algorithm>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "AgentPromptService")
// The unlocked and password-changed actions report through the session's logger.
Q_LOGGING_CATEGORY(sessionLc, "AuthProvider")

QPointer<AgentPromptService> s_instance;

using Json = nlohmann::ordered_json;

// A prompt's answers go back on the connection its request came in on.
class ConnectionChannel : public AgentPromptChannel {
public:
    explicit ConnectionChannel(AgentConnection* connection) : m_connection(connection) {}
    // Nothing goes out unless the far end is still held by the identified process alone.
    bool write(const QByteArray& line) override {
        // The order matters: the pointer is tested first, then the holder, and the line is sent
        // last. A connection already destroyed gives false.
        return m_connection && m_connection->confirmHolder() && m_connection->send(line);
    }
    void end() override {
        if (m_connection)
            m_connection->close();
    }

private:
    // Guarded because the prompt that owns this channel is shared and can outlive the connection;
    // end() then does nothing.
    QPointer<AgentConnection> m_connection;
};

// Reads an optional member; `valid` turns false when it is there with the wrong type.
std::optional<QString> textMember(const Json& message, const char* key, bool& valid) {
    // On a message that is not a JSON object, find() gives end(), so an array or a bare number
    // reads as having no members.
    const auto it = message.find(key);
    // A missing member and an explicit null count the same and leave `valid` alone. The flag is
    // never set back to true, so a caller can read several members and test it once.
    if (it == message.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string()) {
        valid = false;
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<int> intMember(const Json& message, const char* key, bool& valid) {
    const auto it = message.find(key);
    if (it == message.end() || it->is_null())
        return std::nullopt;
    // Both bounds are inclusive: 0 and 1000000 pass, -1 and 1000001 do not, and 3.0 fails because
    // it is not stored as an integer. An unsigned value too large for qint64 turns negative in the
    // conversion and is rejected as well. The bounds also make the narrowing to int below
    // lossless.
    if (!it->is_number_integer() || it->get<qint64>() < 0 || it->get<qint64>() > 1'000'000) {
        valid = false;
        return std::nullopt;
    }
    return int(it->get<qint64>());
}

Json textOrNull(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}
} // namespace

// The bridge is created even without a socket path; it just never listens. Connecting its signal
// here, before start() can listen, means no accepted connection is missed.
AgentPromptService::AgentPromptService(std::optional<QString> socketPath, Clock& clock,
                                       std::unique_ptr<AgentPairings> pairings, QObject* parent)
    : Observable(parent), m_socketPath(std::move(socketPath)), m_clock(clock),
      m_bridge(std::make_unique<AgentBridgeServer>()),
      m_pairings(pairings ? std::move(pairings) : std::make_unique<AgentPairings>(std::nullopt)),
      m_programReader(&readAgentProgram) {
    connect(m_bridge.get(), &AgentBridgeServer::connectionAccepted, this,
            &AgentPromptService::accept);
}

AgentPromptService::~AgentPromptService() {
    // Nothing below may call back into this half-gone object.
    m_bridge->disconnect(this);
    for (const auto& peer : std::as_const(m_peers))
        if (peer.connection)
            peer.connection->disconnect(this);
    // The list is copied and emptied first, so closing a prompt cannot change the list being
    // walked, and the copies keep the prompts alive until they are closed.
    const auto prompts = m_prompts;
    m_prompts.clear();
    for (const auto& prompt : prompts) {
        prompt->disconnect(this);
        prompt->close();
    }
    // Goes last, after the prompts have closed, because their channels may still want to close
    // their connections.
    m_bridge.reset();
}

AgentPromptService& AgentPromptService::instance() {
    // The pointer is a QPointer: it turns null when the application object deletes the service as
    // its child, so a stale address is never returned.
    if (!s_instance)
        s_instance =
            new AgentPromptService(agentSocketPath(), Clock::system(),
                                   std::make_unique<AgentPairings>(AgentPairings::defaultFile()),
                                   QCoreApplication::instance());
    return *s_instance;
}

bool AgentPromptService::hasInstance() {
    return !s_instance.isNull();
}

void AgentPromptService::resetInstance() {
    // Deleting null does nothing, and the QPointer clears itself, so a repeated reset is harmless.
    delete s_instance.data();
}

QCoro::Task<bool> AgentPromptService::start() {
    // A repeated call does not listen again, even after a failure; it reports the current state,
    // which may still be false while the first call is waiting.
    if (m_started)
        co_return isListening();
    m_started = true;
    if (!m_socketPath) {
        qCInfo(lc) << "No socket path (neither QUILLBOX_APP_SOCKET nor XDG_RUNTIME_DIR is set):"
                   << "the agent module cannot reach the app";
        co_return false;
    }
    // The service can be deleted while the coroutine is suspended; the guard turns that into
    // false.
    QPointer<AgentPromptService> self(this);
    const bool listening = co_await m_bridge->listen(*m_socketPath);
    co_return self&& listening;
}

bool AgentPromptService::isListening() const {
    return m_bridge->isListening();
}

// Unlike onScreen(), this takes the head of the queue even when it is hidden or the session is not
// open.
std::shared_ptr<AgentPrompt> AgentPromptService::current() const {
    return m_prompts.isEmpty() ? nullptr : m_prompts.first();
}

std::shared_ptr<AgentPrompt> AgentPromptService::onScreen() const {
    if (!m_session.isOpen())
        return nullptr;
    // With A hidden and B and C visible, B is returned. Once A is shown again it comes back ahead
    // of B, since the scan starts at the front each time.
    for (const auto& queued : m_prompts)
        if (!queued->hidden())
            return queued;
    return nullptr;
}

void AgentPromptService::enqueue(std::shared_ptr<AgentPrompt> prompt) {
    // A prompt is queued at most once, which lets remove() stop at its first match and keeps the
    // signals below from being connected twice.
    if (!prompt || prompt->closed() || m_prompts.contains(prompt))
        return;
    // The lambda captures the raw pointer, because a shared one stored in the prompt's own
    // connection would keep the prompt alive.
    AgentPrompt* raw = prompt.get();
    connect(raw, &AgentPrompt::finished, this, [this, raw]() { remove(raw); });
    // Whether a prompt is hidden decides which one shows, whatever its place in the queue.
    connect(raw, &AgentPrompt::changed, this, [this]() { notifyListeners(); });
    m_prompts.append(std::move(prompt));
    notifyListeners();
}

void AgentPromptService::remove(AgentPrompt* prompt) {
    for (qsizetype i = 0; i < m_prompts.size(); ++i) {
        if (m_prompts[i].get() == prompt) {
            // Drops both connections made in enqueue(), so later signals of a prompt that has left
            // the queue no longer reach this service.
            prompt->disconnect(this);
            m_prompts.removeAt(i);
            notifyListeners();
            return;
        }
    }
}

void AgentPromptService::denyAll() {
    // Works on a copy, because a denied prompt that finishes is taken out of m_prompts by remove()
    // during the loop.
    const auto prompts = m_prompts;
    for (const auto& prompt : prompts)
        prompt->deny();
}

// --- Who is asking -------------------------------------------------------------------------

void AgentPromptService::accept(AgentConnection* connection) {
    Peer peer;
    peer.connection = connection;
    // Entered before the handlers are set, since receive() and identified() ignore a connection
    // that is not in the table.
    m_peers.insert(connection, std::move(peer));
    connection->setMessageHandler(
        [this, connection](const Json& message) { receive(connection, message); });
    connect(connection, &AgentConnection::closed, this,
            [this, connection]() { connectionClosed(connection); });
    // The watcher goes with the connection: an answer for a connection gone is never seen.
    auto* watcher = new QFutureWatcher<AgentProgram>(connection);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, connection, watcher]() {
        watcher->deleteLater();
        AgentProgram program;
        // Filled in beforehand so that the refusal can name the process even when the read throws.
        program.pid = connection->pid();
        try {
            program = watcher->result();
        } catch (...) {
            // Unknown: refused below.
        }
        identified(connection, program);
    });
    const QFuture<AgentProgram> identifying = m_programReader(connection->peer());
    // Kept in the peer so that connectionClosed() can cancel the read.
    m_peers[connection].identifying = identifying;
    // Set only after `finished` is connected, so that a read which is already done is still
    // reported.
    watcher->setFuture(identifying);
}

void AgentPromptService::identified(AgentConnection* connection, const AgentProgram& program) {
    const auto it = m_peers.find(connection);
    // The connection may have closed while its program was being read.
    if (it == m_peers.end())
        return;
    if (!program.known()) {
        connection->refuse(
            QStringLiteral("the program of process %1 cannot be identified").arg(program.pid));
        return;
    }
    it->program = program;
    // Only an exact pairing counts. An executable that changed since it was paired is treated like
    // an unknown one here, and advance() raises the question again.
    it->allowed = m_pairings->standingOf(program) == AgentPairings::Standing::paired;
    connection->setKept(it->allowed);
    // Lines may have arrived during the read; they are served or lead to a question now.
    advance(connection);
}

// Does nothing until the program is known, so both receive() and identified() can call it,
// whichever comes first.
void AgentPromptService::advance(AgentConnection* connection) {
    auto it = m_peers.find(connection);
    if (it == m_peers.end() || !it->program)
        return;
    if (it->allowed) {
        QPointer<AgentConnection> alive(connection);
        // The peer is looked up again each round because handling a line can close the connection
        // and remove the entry. takeFirst() hands over the line itself, so it stays valid even if
        // the peer goes.
        while (alive && (it = m_peers.find(connection)) != m_peers.end() && !it->early.isEmpty())
            handle(connection, it->early.takeFirst());
        return;
    }
    if (it->early.isEmpty())
        return; // asked only once the program says something
    // Copied because a refusal can remove the peer, and with it the program the iterator leads to.
    const AgentProgram program = *it->program;
    // Checked before asking, so a program the owner turned down does not raise a second question
    // when it connects again.
    for (const auto& refused : std::as_const(m_refused)) {
        if (refused.sameExecutable(program)) {
            connection->refuse(QStringLiteral("%1 is not allowed to act as the agent module")
                                   .arg(displaySafe(program.path)));
            return;
        }
    }
    askToPair(connection, program,
              m_pairings->standingOf(program) == AgentPairings::Standing::changed);
}

void AgentPromptService::askToPair(AgentConnection* connection, const AgentProgram& program,
                                   bool changed) {
    // One question serves all connections of an executable: a second connection keeps its lines in
    // its peer and is moved on by pairingDecided().
    for (const auto& question : std::as_const(m_questions))
        if (question.program.sameExecutable(program))
            return; // already asked; the connection waits for the answer
    if (m_prompts.size() >= agent_bridge::kMaxQueuedPrompts) {
        connection->refuse(QStringLiteral("the prompt queue is full"));
        return;
    }
    AgentPromptDetails details;
    details.programPath = program.path;
    details.programPid = program.pid;
    details.programChanged = changed;
    // The callback holds its own copy of the program, since the connection that led to the
    // question may be gone when the owner answers.
    auto prompt = AgentPrompt::createPairing(
        std::move(details), [this, program](bool allow) { pairingDecided(program, allow); });
    // Recorded before the prompt is queued, because queueing notifies listeners and an answer must
    // find the question. The reference kept here also lets connectionClosed() withdraw the prompt.
    m_questions.append(PairingQuestion{program, prompt});
    qCInfo(lc).noquote() << QStringLiteral("Asking whether %1 (process %2) may act as the agent "
                                           "module%3")
                                .arg(displaySafe(program.path))
                                .arg(program.pid)
                                .arg(changed ? QStringLiteral(" (changed since it was paired)")
                                             : QString());
    enqueue(std::move(prompt));
}

void AgentPromptService::pairingDecided(const AgentProgram& program, bool allow) {
    // Removed first, so that connections closed as a result of the answer find no question left to
    // withdraw.
    m_questions.removeIf(
        [&](const PairingQuestion& question) { return question.program.sameExecutable(program); });
    if (allow) {
        m_pairings->pair(program);
        qCInfo(lc).noquote() << "Paired the agent module" << displaySafe(program.path);
    } else {
        // Must happen before the connections move on: advance() refuses them by finding the
        // program in this list.
        m_refused.append(program);
        qCInfo(lc).noquote() << "Refused" << displaySafe(program.path) << "as the agent module";
    }
    // Every connection of that program waiting for the answer moves on.
    QList<QPointer<AgentConnection>> waiting;
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it) {
        // Silent connections of the same program are included. After a yes they are served from
        // their first line; after a no, one that has sent nothing stays open until it speaks, and
        // advance() refuses it then.
        if (it->program && !it->allowed && it->program->sameExecutable(program)) {
            it->allowed = allow;
            if (it->connection)
                it->connection->setKept(allow);
            waiting.append(it->connection);
        }
    }
    // Done after the walk over m_peers, because advance() can close connections and so change the
    // table. The guarded pointers skip those that vanished meanwhile.
    for (const auto& connection : waiting)
        if (connection)
            advance(connection.data());
}

// --- Requests from the agent module ------------------------------------------------------

void AgentPromptService::receive(AgentConnection* connection, const Json& message) {
    const auto it = m_peers.find(connection);
    if (it == m_peers.end())
        return;
    // The second test covers an allowed connection whose held lines are still being served: a new
    // line joins the end instead of overtaking them.
    if (!it->allowed || !it->early.isEmpty()) {
        // Nothing is served before the owner allowed the program; what came waits, in order.
        if (it->early.size() >= agent_bridge::kMaxEarlyLines) {
            connection->refuse(QStringLiteral("too many lines before the program was allowed"));
            return;
        }
        it->early.append(message);
        advance(connection);
        return;
    }
    handle(connection, message);
}

void AgentPromptService::handle(AgentConnection* connection, const Json& message) {
    const auto it = m_peers.find(connection);
    if (it == m_peers.end())
        return;
    Peer& peer = *it;
    bool valid = true;
    const auto type = textMember(message, "type", valid);
    if (!type || !valid) {
        connection->refuse(QStringLiteral("a message without a type"));
        return;
    }

    // Once a connection has raised a prompt it belongs to that prompt, so a hello or a second
    // request on it is refused.
    if (peer.prompt) {
        if (*type == QLatin1String("hide"))
            peer.prompt->setHidden(true);
        else if (*type == QLatin1String("show")) {
            // A prompt comes on screen only while its socket is held by its program alone.
            if (connection->confirmHolder())
                peer.prompt->setHidden(false);
        } else if (*type == QLatin1String("wrongPassword") && peer.prompt->isUnlock())
            peer.prompt->reportWrongPassword();
        else
            connection->refuse(QStringLiteral("an unexpected message on a prompt connection"));
        return;
    }

    // Tested before the watching check, so a repeated hello is answered with the current state
    // rather than refused.
    if (*type == QLatin1String("hello")) {
        const auto protocol = intMember(message, "protocol", valid);
        const auto module = textMember(message, "module", valid);
        const auto version = textMember(message, "version", valid);
        if (!valid) {
            connection->refuse(QStringLiteral("a hello with a malformed member"));
            return;
        }
        m_moduleWatch.moduleSpoke(protocol, module.value_or(QString()),
                                  version.value_or(QString()));
        // From here on broadcast() includes this connection; the reply below gives it the full
        // state to start from.
        peer.watching = true;
        connection->send(agent_bridge::encodeLine(stateMessage("hello", std::nullopt)));
        return;
    }
    if (peer.watching) {
        connection->refuse(QStringLiteral("an unexpected message on a watch connection"));
        return;
    }
    if (agentPromptKindFromId(*type)) {
        startPrompt(connection, peer, message);
        return;
    }
    connection->refuse(QStringLiteral("an unknown message type"));
}

void AgentPromptService::startPrompt(AgentConnection* connection, Peer& peer, const Json& message) {
    // Relies on handle() having found the type to be a string that names a known kind; without
    // that check neither the read nor the dereference would be valid.
    const auto kind =
        *agentPromptKindFromId(QString::fromStdString(message["type"].get<std::string>()));
    bool valid = true;
    const auto protocol = intMember(message, "protocol", valid);
    AgentPromptDetails details;
    details.agentName = textMember(message, "agent", valid).value_or(QString());
    details.accountName = textMember(message, "account", valid).value_or(QString());
    details.accountId = textMember(message, "accountId", valid).value_or(QString());
    if (!valid) {
        connection->refuse(QStringLiteral("a request with a malformed member"));
        return;
    }
    if (m_prompts.size() >= agent_bridge::kMaxQueuedPrompts) {
        connection->refuse(QStringLiteral("the prompt queue is full"));
        return;
    }
    // Pairing questions carry a process id too but are left out, as they are not requests of the
    // module. With a limit of 4, a process that has four waiting is refused its fifth, while other
    // processes can still use the rest of the queue.
    const auto fromSameProcess = std::count_if(
        m_prompts.cbegin(), m_prompts.cend(), [&](const std::shared_ptr<AgentPrompt>& queued) {
            return !queued->isPairing() && queued->details().programPid == connection->pid();
        });
    if (fromSameProcess >= agent_bridge::kMaxPromptsPerProgram) {
        connection->refuse(QStringLiteral("more than %1 prompts waiting from process %2")
                               .arg(agent_bridge::kMaxPromptsPerProgram)
                               .arg(connection->pid()));
        return;
    }
    if (peer.program) {
        // Path and process id come from the identified program, not from the message, so the
        // module cannot choose what the prompt says about them. The count above compares this same
        // id.
        details.programPath = peer.program->path;
        details.programPid = peer.program->pid;
    }
    // Asked last, right before the prompt is made; on false neither the module watch nor the queue
    // is touched.
    if (!connection->confirmHolder())
        return;
    m_moduleWatch.moduleSpoke(protocol);
    // Stored in the peer before queueing, so that a connection closing during the notification
    // still finds its prompt to end. The peer and the queue share ownership.
    peer.prompt = AgentPrompt::create(kind, std::move(details),
                                      std::make_unique<ConnectionChannel>(connection));
    qCInfo(lc).noquote() << QStringLiteral("Agent prompt (%1) on connection %2")
                                .arg(agentPromptKindId(kind))
                                .arg(connection->id());
    enqueue(peer.prompt);
}

void AgentPromptService::connectionClosed(AgentConnection* connection) {
    // Taken out at once, so that the search for other waiting connections below does not count
    // this one.
    Peer peer = m_peers.take(connection);
    // A program still being read is not read on for a connection that is gone.
    peer.identifying.cancel();
    if (peer.prompt)
        peer.prompt->connectionEnded();
    // Only a connection whose program is known but not allowed can have a question standing for
    // it.
    if (!peer.program || peer.allowed)
        return;
    // A pairing question nobody waits for any more is withdrawn.
    for (const auto& other : std::as_const(m_peers))
        if (other.program && !other.allowed && !other.early.isEmpty() &&
            other.program->sameExecutable(*peer.program))
            return;
    for (qsizetype i = 0; i < m_questions.size(); ++i) {
        if (m_questions[i].program.sameExecutable(*peer.program)) {
            // Out of the list before it closes, with the local pointer keeping the prompt alive
            // through close().
            const auto prompt = m_questions.takeAt(i).prompt;
            prompt->close();
            return;
        }
    }
}

// --- Rules, session fields and the marker ------------------------------------------------

void AgentPromptService::setPolicy(StoredPolicy policy) {
    // A limit changed while the vault is open holds from now on, as the module must hear.
    if (m_session.isOpen())
        m_session.openLimit = policy.policy().limit();
    // Moved only after the limit was read from it above.
    m_session.policy = std::move(policy);
    broadcast("policy");
}

void AgentPromptService::markManualLock() {
    if (m_socketPath && !writeManualLockMarker(*m_socketPath))
        qCDebug(lc) << "The manual-lock marker could not be written (ignored)";
}

void AgentPromptService::clearManualLock() {
    if (m_socketPath)
        removeManualLockMarker(*m_socketPath); // a missing marker is the usual case
}

// Without a reader the limit is `each`, silently; a reader that throws gives the same result with
// a warning. No member is touched after the await, so no guard on the service is needed here.
QCoro::Task<OpenRule> AgentPromptService::readOpenLimit(PolicyReader readPolicy) {
    std::exception_ptr failure;
    try {
        if (readPolicy) {
            const StoredPolicy stored = co_await readPolicy();
            co_return stored.policy().limit();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qCWarning(sessionLc).noquote()
            << QStringLiteral("Cannot read the open limit (%1)").arg(errorTypeName(failure));
    co_return OpenRule::each;
}

QCoro::Task<> AgentPromptService::sessionUnlocked(PolicyReader readPolicy) {
    QPointer<AgentPromptService> self(this);
    const OpenRule limit = co_await readOpenLimit(std::move(readPolicy));
    if (!self)
        co_return;
    // The limit and the opening time are set together after the read, with no suspension before
    // the broadcast, so watchers receive both in one message.
    m_session.openLimit = limit;
    m_session.openedAt = m_clock.nowUtc();
    clearManualLock();
    broadcast("unlocked");
    notifyListeners(); // the waiting prompts may come on screen
}

QCoro::Task<> AgentPromptService::sessionPasswordChanged(PolicyReader readPolicy) {
    QPointer<AgentPromptService> self(this);
    const OpenRule limit = co_await readOpenLimit(std::move(readPolicy));
    if (!self)
        co_return;
    // The opening time is left as it is; only the limit is read anew.
    m_session.openLimit = limit;
    broadcast("passwordChanged");
}

void AgentPromptService::sessionLocking(bool manual) {
    // Cleared before the broadcast, because stateMessage() describes the session as it stands at
    // that moment.
    m_session.clear();
    if (manual)
        markManualLock();
    broadcast("locked", manual);
    notifyListeners(); // the prompts leave the screen and wait
}

void AgentPromptService::sessionServerLeaving() {
    clearSession("serverLeaving");
}

void AgentPromptService::sessionResetting() {
    clearSession("resetting");
}

void AgentPromptService::clearSession(const char* event) {
    m_session.clear();
    broadcast(event);
    notifyListeners();
}

// Builds the whole state, not just the change, so a watcher needs no earlier message to understand
// it. Unknown values are sent as null, whereas `manual` is left out entirely unless the caller
// gives it, as sessionLocking() does.
Json AgentPromptService::stateMessage(const char* event, std::optional<bool> manual) const {
    Json message;
    message["type"] = "state";
    message["event"] = event;
    if (manual)
        message["manual"] = *manual;
    message["open"] = m_session.isOpen();
    // Sent as UTC text with milliseconds, with a time part such as 08:30:00.250Z.
    message["openedAt"] = textOrNull(
        m_session.openedAt ? std::optional(m_session.openedAt->toUTC().toString(Qt::ISODateWithMs))
                           : std::nullopt);
    message["limit"] =
        m_session.openLimit ? Json(m_session.openLimit->id().toStdString()) : Json(nullptr);
    message["policy"] = m_session.policy ? agentPolicyJson(*m_session.policy) : Json(nullptr);
    return message;
}

void AgentPromptService::broadcast(const char* event, std::optional<bool> manual) {
    // A failed send closes its connection, which leaves the peer table: collect first.
    QList<QPointer<AgentConnection>> watchers;
    for (const auto& peer : std::as_const(m_peers))
        if (peer.watching && peer.connection)
            watchers.append(peer.connection);
    if (watchers.isEmpty())
        return;
    // Encoded once, after the empty check, so every watcher gets the same bytes and nothing is
    // built when nobody listens.
    const QByteArray line = agent_bridge::encodeLine(stateMessage(event, manual));
    for (const auto& watcher : watchers)
        if (watcher)
            watcher->send(line);
}

} // namespace quillbox
