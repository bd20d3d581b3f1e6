/*
 * Words one agent prompt for display and turns the user's actions into calls on its request. An
 * approval or a denial sets m_done, after which further input is ignored. A submitted password
 * does not: the model enters a checking state that ends when the prompt reports a wrong password
 * or the timer runs out, so another try remains possible.
 */
#include "ui/features/agent_prompt/view_models/agent_prompt_view_model.h"

#include "services/agent/agent_program.h"

namespace quillbox {

AgentPromptViewModel::AgentPromptViewModel(std::shared_ptr<AgentPromptRequest> request,
                                           AccountNames accountNames, int checkingMs,
                                           QObject* parent)
    : Observable(parent), m_request(std::move(request)), m_accountNames(std::move(accountNames)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(checkingMs);
    connect(&m_timer, &QTimer::timeout, this, &AgentPromptViewModel::stopChecking);
    // Reads m_request, since the parameter has been moved from by now; the request must not be
    // null.
    connect(&m_request->prompt(), &AgentPrompt::wrongPasswordReported, this,
            &AgentPromptViewModel::wrongPassword);
}

AgentPromptViewModel::~AgentPromptViewModel() {
    dispose();
}

QString AgentPromptViewModel::title() const {
    if (isPairing())
        return QStringLiteral("Allow %1 to act as your agent module?")
            .arg(displaySafe(m_request->details().programPath));
    return QStringLiteral("An agent. ") + requestLine();
}

QString AgentPromptViewModel::requestLine() const {
    if (isPairing())
        return m_request->details().programChanged
                   ? QStringLiteral("This program has changed since you allowed it.")
                   : QString();
    if (isApprove())
        return QStringLiteral("Wants your approval");
    const QString name = accountName();
    if (name.isEmpty())
        return QStringLiteral("Needs your master password");
    return QStringLiteral("Needs your master password to open “%1”").arg(name);
}

QString AgentPromptViewModel::programLine() const {
    const auto& details = m_request->details();
    if (details.programPath.isEmpty())
        return QStringLiteral("Program: unknown");
    return QStringLiteral("Program: %1 (pid %2)")
        .arg(displaySafe(details.programPath))
        .arg(details.programPid);
}

QString AgentPromptViewModel::agentName() const {
    return displaySafe(m_request->details().agentName);
}

QString AgentPromptViewModel::accountName() const {
    const auto& details = m_request->details();
    // The name looked up by id comes first. Without a lookup function, an id or a non-empty
    // result, the name sent with the request is used.
    if (m_accountNames && !details.accountId.isEmpty()) {
        if (const auto name = m_accountNames(details.accountId); name && !name->isEmpty())
            return displaySafe(*name); // an entry name may carry direction overrides too
    }
    return displaySafe(details.accountName);
}

void AgentPromptViewModel::deny() {
    if (m_done)
        return;
    // Set before the request is answered, so a call that comes back in here during the answer does
    // nothing.
    m_done = true;
    m_request->deny();
    if (!m_disposed)
        notifyListeners();
}

void AgentPromptViewModel::approve() {
    if (m_done || !(isApprove() || isPairing()))
        return;
    m_done = true;
    m_request->answer(true);
    if (!m_disposed)
        notifyListeners();
}

void AgentPromptViewModel::passwordChanged(const QString& text) {
    if (!isUnlock() || m_done)
        return;
    m_request->sendPassword(text, false);
}

void AgentPromptViewModel::submitPassword(const QString& text) {
    if (!isUnlock() || m_done)
        return;
    m_request->sendPassword(text, true);
    // An empty password is still sent but starts no check, and neither does one whose sending has
    // closed the request.
    if (text.isEmpty() || m_disposed || m_request->closed())
        return;
    m_checking = true;
    m_timer.start();
    notifyListeners();
}

// May be called repeatedly: the layer calls it first and the destructor again. Afterwards neither
// the timer nor the prompt reaches this model.
void AgentPromptViewModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_timer.stop();
    m_request->prompt().disconnect(this);
}

void AgentPromptViewModel::wrongPassword() {
    if (m_disposed)
        return;
    ++m_wrongPasswords;
    m_checking = false;
    m_timer.stop();
    notifyListeners();
}

// The time ran out without a report of a wrong password, so the check ends and the count stays as
// it was.
void AgentPromptViewModel::stopChecking() {
    if (m_disposed || !m_checking)
        return;
    m_checking = false;
    notifyListeners();
}

} // namespace quillbox
