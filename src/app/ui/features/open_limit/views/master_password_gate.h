#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

class QWidget;

namespace quillbox {

// The master-password gate: runs `action`; when it raises MasterPasswordRequired and the
// screen still exists, asks for the master password in the loosen dialog and, once the owner
// confirmed it, runs the action once more. Answers true when the action ran; any other failure
// (and a failure of the second run) goes to the caller. `why` replaces the dialog's note on
// AI agents, for a gate that is about something else.
QCoro::Task<bool> withMasterPassword(QWidget* context, std::function<QCoro::Task<>()> action,
                                     QString title, bool keepsKey = false, bool neverAsk = false,
                                     QString why = {});

// The gate for a change of the agent rules: when anything fails, the message shown becomes
// "Could not save the rules for AI agents." and the answer is false.
QCoro::Task<bool> changeAgentRule(QWidget* context, std::function<QCoro::Task<>()> action,
                                  bool keepsKey, QString title, bool neverAsk = false);

// The dialog "Master password needed"; true when the owner confirmed the master password.
// `why` (optional) says why it is asked, for a change that is not about AI agents.
QCoro::Task<bool> showLoosenDialog(QWidget* context, bool keepsKey, bool neverAsk, QString title,
                                   QString why = QString());

} // namespace quillbox
