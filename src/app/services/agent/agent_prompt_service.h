#pragma once

#include "services/agent/agent_module_watch.h"
#include "services/agent/agent_pairings.h"
#include "services/agent/agent_program.h"
#include "services/agent/agent_prompt.h"
#include "services/agent/agent_session.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace quillbox {

class AgentBridgeServer;
class AgentConnection;
class Clock;

namespace agent_bridge {
// At most this many prompts wait in the queue, pairing questions included.
inline constexpr int kMaxQueuedPrompts = 8;
// At most this many prompts wait from one process; one more is refused.
inline constexpr int kMaxPromptsPerProgram = 4;
// Lines a connection may send before its program is known and allowed.
inline constexpr int kMaxEarlyLines = 4;
} // namespace agent_bridge

// The app's side of the agent bridge: the queue of prompts the agent module raised, shown one
// at a time (oldest first) over every screen; the session fields and the rules passed on to
// the module; the manual-lock marker. One instance for the program (`instance`); notifies
// listeners when the queue, or whether one of its prompts is hidden, changes.
//
// Only a program the owner paired is served: every connection's program (executable path and
// hash, from the peer's process id) is looked up in the pairings first. The first request of
// a program not paired, or changed since, raises a pairing question instead; until the owner
// allows it, its lines wait (a few at most) and it gets nothing back. A program the owner
// refused is closed at once until the app restarts.
class AgentPromptService : public Observable {
    Q_OBJECT
public:
    // Reads the stored policy (the session's `getPolicy`); may fail.
    using PolicyReader = std::function<QCoro::Task<StoredPolicy>()>;

    // `socketPath` none: no bridge and no marker (as without a socket path in the
    // environment).
    // `pairings` none: pairings in memory only, for the life of the service.
    explicit AgentPromptService(std::optional<QString> socketPath, Clock& clock,
                                std::unique_ptr<AgentPairings> pairings = nullptr,
                                QObject* parent = nullptr);
    ~AgentPromptService() override;

    // The program's one instance, created on first use with the socket path of the
    // environment; it lives as long as the application object.
    static AgentPromptService& instance();
    static bool hasInstance();
    // Deletes the instance (tests); the next `instance()` makes a fresh one.
    static void resetInstance();

    // The start step, run once at program start: listens at the socket path. False when
    // there is no socket path or the socket cannot be served (another app instance has it).
    QCoro::Task<bool> start();
    bool isListening() const;
    const std::optional<QString>& socketPath() const { return m_socketPath; }
    AgentBridgeServer& bridge() const { return *m_bridge; }

    const QList<std::shared_ptr<AgentPrompt>>& prompts() const { return m_prompts; }
    // The first prompt of the queue, or none.
    std::shared_ptr<AgentPrompt> current() const;
    // The prompt the owner may answer now: the first of the queue that is not hidden, and
    // none while the vault is not open in the app (nothing is answerable over the lock
    // screen, and a pairing question only appears in the unlocked window).
    std::shared_ptr<AgentPrompt> onScreen() const;
    // Adds a prompt whose request arrived; it leaves the queue when it closes.
    void enqueue(std::shared_ptr<AgentPrompt> prompt);

    // Denies every waiting prompt: approve prompts and pairing questions with no, unlock
    // prompts closed.
    void denyAll();

    AgentPairings& pairings() { return *m_pairings; }
    // For tests: how a connection's program is found (the default asks the kernel).
    void setProgramReader(AgentProgramReader reader) { m_programReader = std::move(reader); }

    AgentModuleWatch& moduleWatch() { return m_moduleWatch; }
    const AgentModuleWatch& moduleWatch() const { return m_moduleWatch; }
    const AgentSession& session() const { return m_session; }

    // Receives every stored policy the vault state reads or writes, and passes it on.
    void setPolicy(StoredPolicy policy);
    // Writes the manual-lock marker; errors are ignored.
    void markManualLock();
    // Deletes the manual-lock marker; errors (a missing file too) are ignored.
    void clearManualLock();

    // The actions this service attaches to the session's hooks.
    // Unlocked: read the open limit ("each" when it cannot be read), then clear the marker.
    QCoro::Task<> sessionUnlocked(PolicyReader readPolicy);
    // Password changed: read the open limit the same way.
    QCoro::Task<> sessionPasswordChanged(PolicyReader readPolicy);
    // Locking: clear the session fields; leave the marker when the lock is manual.
    void sessionLocking(bool manual);
    // Server leaving, resetting: clear the session fields.
    void sessionServerLeaving();
    void sessionResetting();

private:
    struct Peer {
        QPointer<AgentConnection> connection;
        bool watching = false;
        std::shared_ptr<AgentPrompt> prompt;
        std::optional<AgentProgram> program; // once known
        bool allowed = false;                // the program is paired
        QList<nlohmann::ordered_json> early; // lines that came before it was allowed
        QFuture<AgentProgram> identifying;   // the read of its program
    };
    struct PairingQuestion {
        AgentProgram program;
        std::shared_ptr<AgentPrompt> prompt;
    };

    void accept(AgentConnection* connection);
    void identified(AgentConnection* connection, const AgentProgram& program);
    // Moves a connection on once its program is known: serves its lines when it is allowed,
    // else asks the owner (once per program) or refuses it.
    void advance(AgentConnection* connection);
    void askToPair(AgentConnection* connection, const AgentProgram& program, bool changed);
    void pairingDecided(const AgentProgram& program, bool allow);
    void receive(AgentConnection* connection, const nlohmann::ordered_json& message);
    void handle(AgentConnection* connection, const nlohmann::ordered_json& message);
    void startPrompt(AgentConnection* connection, Peer& peer,
                     const nlohmann::ordered_json& message);
    void connectionClosed(AgentConnection* connection);
    void remove(AgentPrompt* prompt);
    QCoro::Task<OpenRule> readOpenLimit(PolicyReader readPolicy);
    void clearSession(const char* event);
    void broadcast(const char* event, std::optional<bool> manual = std::nullopt);
    nlohmann::ordered_json stateMessage(const char* event, std::optional<bool> manual) const;

    std::optional<QString> m_socketPath;
    Clock& m_clock;
    std::unique_ptr<AgentBridgeServer> m_bridge;
    std::unique_ptr<AgentPairings> m_pairings;
    AgentProgramReader m_programReader;
    QList<std::shared_ptr<AgentPrompt>> m_prompts;
    QHash<AgentConnection*, Peer> m_peers;
    QList<PairingQuestion> m_questions;
    QList<AgentProgram> m_refused;
    AgentModuleWatch m_moduleWatch;
    AgentSession m_session;
    bool m_started = false;
};

} // namespace quillbox
