#pragma once

#include <QString>
#include <optional>

namespace quillbox::cli {

// Where master passwords come from: the next line of standard input (`--password-stdin`),
// or the terminal with echo turned off. Never an argument or the environment.
class PasswordInput {
public:
    explicit PasswordInput(bool fromStdin) : m_fromStdin(fromStdin) {}

    // The next password; none at the end of input or without a terminal to ask.
    std::optional<QString> read(const QString& prompt) const;
    bool fromStdin() const { return m_fromStdin; }

private:
    bool m_fromStdin;
};

// One line of standard input, read byte by byte so that nothing beyond it is consumed;
// none at the end of input. The line ending is dropped.
std::optional<QByteArray> readStdinLine();
// Everything left on standard input, without one final line ending; none when nothing is left.
std::optional<QByteArray> readStdinRest();

// A value that may be a secret: "-" stands for standard input (its next line, or with `rest`
// everything left), so that the secret never shows in the process list. Any other value is
// taken as it is. None when "-" was given and standard input had nothing.
std::optional<QString> valueOrStdin(const QString& value, bool rest = false);

} // namespace quillbox::cli
