#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>

class QFile;

namespace quillbox {

// The largest file an import reads: a vault of a million entries with long notes fits many
// times over. The file is read block by block, never whole, so memory stays bounded by the
// entries it holds.
inline constexpr qint64 kMaxImportFileBytes = qint64(4) * 1024 * 1024 * 1024;

// How far reading a file has come: bytes read, and the file's size (0 when not known).
using ReadProgress = std::function<void(qint64 done, qint64 total)>;

// "Line 1,203: " in front of `what`, with the line in the owner's digit grouping.
QString atLine(qint64 line, const QString& what);

// The file an import reads: a file on disk, or bytes already in memory (tests, pasted text).
// A value: copies share the bytes. Reading happens in ImportFile::Reader, on whatever thread
// makes it.
class ImportFile {
public:
    static ImportFile atPath(QString path);
    static ImportFile ofBytes(QByteArray bytes);
    static ImportFile ofText(const QString& text) { return ofBytes(text.toUtf8()); }

    const std::optional<QString>& path() const { return m_path; }

    // Reads the file in blocks. Opening raises FileError when the file cannot be opened or is
    // larger than kMaxImportFileBytes (one that grows past it while read is refused then).
    class Reader {
    public:
        Reader(const ImportFile& file, ReadProgress progress = {});
        ~Reader();
        // The next block of bytes; empty at the end. Raises FileError when reading fails.
        QByteArray next();

    private:
        std::unique_ptr<QFile> m_device;
        QByteArray m_bytes; // the whole content, when it was in memory
        qint64 m_done = 0;
        qint64 m_total = 0;
        ReadProgress m_progress;
    };

    // The file decoded as UTF-8 (a leading byte-order mark dropped), handed on in pieces of
    // whole characters. Raises FormatError "Line N: the text is not valid UTF-8" on the first
    // bad byte, and what Reader raises.
    void readText(const std::function<void(QStringView)>& piece, ReadProgress progress = {}) const;

private:
    std::optional<QString> m_path;
    QByteArray m_bytes;
};

// The bytes of an ImportFile as a std::istream, for readers that pull bytes (the JSON reader).
// Errors of the reader are raised from the stream's reads.
class ImportFileStream : public std::streambuf {
public:
    ImportFileStream(const ImportFile& file, ReadProgress progress = {});
    std::istream& stream() { return m_stream; }
    // The line (from 1) the byte at `offset` of the file stands on, for a message. Exact for a
    // byte of the block read last.
    qint64 lineAt(qint64 offset) const;

protected:
    int_type underflow() override;

private:
    ImportFile::Reader m_reader;
    QByteArray m_block;
    qint64 m_blockStart = 0;  // the offset of m_block in the file
    qint64 m_linesBefore = 0; // line breaks before m_block
    std::istream m_stream;
};

} // namespace quillbox
