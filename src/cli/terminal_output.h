#pragma once

#include <QByteArray>
#include <QIODevice>
#include <cstdio>

namespace quillbox::cli {

// Standard output or error as text for people, which ends up on a terminal sooner or later
// (directly, through a pager, or as a file shown with cat): entry names, fields and other text
// that came from the vault or a file may hold control characters, and a terminal would act on
// them (escape sequences that move the cursor, rewrite the title or hide what follows; a
// carriage return that overwrites the line; direction overrides that reorder it). Every such
// character but the line feed and the tab is written as U+FFFD, whether the stream is a
// terminal or not. Machine output (--json) does not go through it.
class TerminalOutput : public QIODevice {
public:
    explicit TerminalOutput(FILE* stream);
    ~TerminalOutput() override;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    void put(const QByteArray& bytes);

    FILE* m_stream;
    QByteArray m_tail; // the start of a character whose other bytes have not come yet
};

// The filter itself, for whole texts: `bytes` is UTF-8; an incomplete last character is left
// in `tail` (empty when none) for the next call.
QByteArray terminalSafe(QByteArray bytes, QByteArray* tail = nullptr);

} // namespace quillbox::cli
