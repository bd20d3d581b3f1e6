#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <string>

namespace quillbox {

// Base of every failure the core raises. `typeName()` is what log lines and messages show
// where only the kind of failure may be named (never a secret, never a bound value).
class Error : public std::exception {
public:
    explicit Error(QString message)
        : m_message(std::move(message)), m_what(m_message.toStdString()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }
    virtual QString typeName() const = 0;
    // The error's text form, as shown where a Part says "{error}".
    virtual QString toString() const { return m_message; }

private:
    QString m_message;
    std::string m_what;
};

#define QUILLBOX_ERROR_TYPE(Name)                                                                  \
    class Name : public Error {                                                                    \
    public:                                                                                        \
        using Error::Error;                                                                        \
        QString typeName() const override { return QStringLiteral(#Name); }                        \
    };

// Input that does not have the expected form; the message is fixed by the rule that failed.
QUILLBOX_ERROR_TYPE(FormatError)
// An operation in the wrong state: "Not connected to the database", "Vault is locked".
QUILLBOX_ERROR_TYPE(StateError)
// A TOTP secret or link that cannot be used.
QUILLBOX_ERROR_TYPE(TOTPException)
// Encrypted data whose authentication tag does not match: a wrong key or altered bytes.
QUILLBOX_ERROR_TYPE(AuthenticationError)
// The cryptography library failed at a step that should not fail (out of memory and the like).
QUILLBOX_ERROR_TYPE(CryptoError)
// A platform interface (local authentication, the OS secret store) reported a failure.
QUILLBOX_ERROR_TYPE(PlatformError)
// A time limit passed before an operation ended.
QUILLBOX_ERROR_TYPE(TimeoutError)
// A file could not be read or written.
QUILLBOX_ERROR_TYPE(FileError)

// A caller passed a value the operation refuses; `name()` names the argument.
class ArgumentError : public Error {
public:
    ArgumentError(QString name, QString message)
        : Error(std::move(message)), m_name(std::move(name)) {}
    const QString& name() const { return m_name; }
    QString typeName() const override { return QStringLiteral("ArgumentError"); }
    QString toString() const override {
        return QStringLiteral("Invalid argument (%1): %2").arg(m_name, message());
    }

private:
    QString m_name;
};

// An edit was saved for an entry that was deleted elsewhere.
class AccountDeletedException : public Error {
public:
    AccountDeletedException() : Error(QStringLiteral("This account no longer exists.")) {}
    QString typeName() const override { return QStringLiteral("AccountDeletedException"); }
};

// The stored agent policy changed between reading and writing it.
class PolicyConflictException : public Error {
public:
    PolicyConflictException()
        : Error(QStringLiteral("The agent rules were changed elsewhere meanwhile.")) {}
    QString typeName() const override { return QStringLiteral("PolicyConflictException"); }
};

// A change loosens agent access and needs a fresh master-password confirmation.
class MasterPasswordRequired : public Error {
public:
    MasterPasswordRequired()
        : Error(QStringLiteral("The master password is needed for this change.")) {}
    QString typeName() const override { return QStringLiteral("MasterPasswordRequired"); }
};

// The vault's master password was changed (on another device) since this session's key was
// made: nothing was written with the old key, and the session locks.
class StaleKeyError : public Error {
public:
    StaleKeyError()
        : Error(
              QStringLiteral("The master password was changed on another device. Unlock again.")) {}
    QString typeName() const override { return QStringLiteral("StaleKeyError"); }
};

// Entries whose stored secrets do not open with the vault key; `names()` lists them.
class UnreadableEntriesError : public Error {
public:
    UnreadableEntriesError(QString message, QStringList names)
        : Error(std::move(message)), m_names(std::move(names)) {}
    const QStringList& names() const { return m_names; }
    QString typeName() const override { return QStringLiteral("UnreadableEntriesError"); }

private:
    QStringList m_names;
};

// A value longer than its column holds; refused before anything is written. `field()` is the
// field's name as the owner sees it ("website"), `limit()` the column's size in words
// ("255 characters").
class FieldTooLongError : public Error {
public:
    FieldTooLongError(QString field, QString limit)
        : Error(QStringLiteral("The %1 %2 longer than %3.")
                    .arg(field, field.endsWith(u's') ? QStringLiteral("are") : QStringLiteral("is"),
                         limit)),
          m_field(std::move(field)), m_limit(std::move(limit)) {}
    const QString& field() const { return m_field; }
    const QString& limit() const { return m_limit; }
    QString typeName() const override { return QStringLiteral("FieldTooLongError"); }

private:
    QString m_field;
    QString m_limit;
};

inline const QString kNotConnected = QStringLiteral("Not connected to the database");
inline const QString kVaultLocked = QStringLiteral("Vault is locked");
inline const QString kRekeyingElsewhere = QStringLiteral(
    "The master password is being changed on another device; try again in a moment.");

// The type name of any exception, for "({error type})" in log lines.
QString errorTypeName(const std::exception_ptr& error);
// The text form of any exception, for "{error}" in log lines and messages.
QString errorText(const std::exception_ptr& error);

} // namespace quillbox
