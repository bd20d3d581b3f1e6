#pragma once

#include "models/errors.h"
#include "services/server_config.h"

#include <exception>
#include <optional>

namespace quillbox {

// The one failure type of connecting to a server: a problem the screens can name, and the
// text form of the underlying error for the log.
class ServerConnectionException : public Error {
public:
    ServerConnectionException(ServerProblem problem, QString detail,
                              std::optional<unsigned> serverError = std::nullopt);
    ServerProblem problem() const { return m_problem; }
    const QString& detail() const { return m_detail; }
    // For certificateChanged: the pinned fingerprint and the one the server showed.
    const QString& pinnedFingerprint() const { return m_pinned; }
    const QString& seenFingerprint() const { return m_seen; }
    // What the owner reads: the problem's text, and for a changed certificate both
    // fingerprints and how to accept the new one on purpose.
    QString ownerText() const;
    // The server's own error number, when the server answered with one.
    std::optional<unsigned> serverError() const { return m_serverError; }
    QString typeName() const override { return QStringLiteral("ServerConnectionException"); }
    QString toString() const override;

    // Classifies any failure of connecting.
    static ServerConnectionException from(const std::exception_ptr& error);
    // The failure with the highest weight; the earlier one among equals.
    static ServerConnectionException worst(const QList<ServerConnectionException>& failures);

private:
    ServerProblem m_problem;
    QString m_detail;
    QString m_pinned;
    QString m_seen;
    std::optional<unsigned> m_serverError;
};

} // namespace quillbox
