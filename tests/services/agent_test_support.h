#pragma once

#include "services/agent/agent_prompt.h"
#include "services/agent/agent_socket_holder.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <optional>

namespace quillbox::test {

// Sets an environment variable (or unsets it, for none) for the life of the object.
class ScopedEnv {
public:
    // The old value is read in the initialiser list, before the body overwrites it.
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        // A variable that was set but empty has to come back as empty, not unset, which the old
        // bytes alone could not tell apart.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Collects the log records written while it lives, as "LEVEL logger: message".
class LogCapture {
public:
    LogCapture() {
        // The list is shared by all captures, so a second one started inside the first would wipe
        // its lines.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    bool contains(const QString& text) const {
        for (const auto& line : s_lines)
            if (line.contains(text))
                return true;
        return false;
    }
    const QStringList& lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const char* level = type == QtWarningMsg ? "WARNING" : type == QtInfoMsg ? "INFO" : "OTHER";
        s_lines.append(QStringLiteral("%1 %2: %3")
                           .arg(QLatin1String(level), QLatin1String(context.category), message));
    }
    // Static because Qt takes a plain function pointer as message handler, which cannot carry an
    // object.
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// A prompt channel that records what is written and can be told to fail.
struct FakeChannelLog {
    QList<QByteArray> lines;
    bool failWrites = false;
    int ends = 0;
};

class FakeChannel : public AgentPromptChannel {
public:
    explicit FakeChannel(FakeChannelLog& log) : m_log(log) {}
    bool write(const QByteArray& line) override {
        // A failed write leaves no line in the log.
        if (m_log.failWrites)
            return false;
        m_log.lines.append(line);
        return true;
    }
    void end() override { ++m_log.ends; }

private:
    // The log must outlive the prompt that owns this channel.
    FakeChannelLog& m_log;
};

// A peer process that is whoever it claims to be, for tests that fake the credentials.
class FakeSocketPeer : public AgentSocketPeer {
public:
    explicit FakeSocketPeer(qint64 pid) : m_pid(pid) {}
    qint64 pid() const override { return m_pid; }
    bool holdsAlone() const override { return true; }
    AgentProgram identify(const std::function<bool()>&) const override {
        return AgentProgram{m_pid, {}, {}};
    }

private:
    qint64 m_pid;
};

inline std::shared_ptr<AgentPrompt> fakePrompt(AgentPromptKind kind, FakeChannelLog& log,
                                               AgentPromptDetails details = {}) {
    return AgentPrompt::create(kind, std::move(details), std::make_unique<FakeChannel>(log));
}

} // namespace quillbox::test
