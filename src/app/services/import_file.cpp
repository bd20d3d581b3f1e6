/*
 * Reads an import from a path or from bytes in memory, in blocks of at most 1 MiB and under one
 * size limit. Both ways of consuming it pull their blocks from a Reader, which also reports
 * progress. readText pushes decoded text to a callback piece by piece, while ImportFileStream
 * offers the raw bytes as a standard stream buffer. Both count newlines as blocks pass, so that an
 * error can name its line without the whole file being held.
 */
#include "services/import_file.h"

#include "models/errors.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>
#include <QStringDecoder>

namespace quillbox {

namespace {

constexpr qint64 kBlockBytes = 1024 * 1024;

// Whole GiB, rounded down: 1,610,612,736 bytes (one and a half) read "1 GiB".
QString sizeText(qint64 bytes) {
    return QStringLiteral("%1 GiB").arg(bytes / (1024 * 1024 * 1024));
}

// True when the bytes end inside a UTF-8 sequence: its lead byte is there, not all of the rest.
bool endsInsideCharacter(const QByteArray& bytes) {
    // Walks back to the last lead byte and compares the length it announces with the bytes
    // present. For a tail of E2 82, 82 is a continuation byte and E2 at back = 2 announces 3, so
    // the character is cut; with E2 82 AC, back is 3 and it is complete.
    for (qsizetype back = 1; back <= 4 && back <= bytes.size(); ++back) {
        const auto byte = quint8(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back;
    }
    return false;
}

[[noreturn]] void refuseTooLarge() {
    throw FileError(
        QStringLiteral("The file is larger than %1").arg(sizeText(kMaxImportFileBytes)));
}

} // namespace

QString atLine(qint64 line, const QString& what) {
    return QStringLiteral("Line %1: %2").arg(QLocale(QLocale::English).toString(line), what);
}

ImportFile ImportFile::atPath(QString path) {
    ImportFile file;
    file.m_path = std::move(path);
    return file;
}

ImportFile ImportFile::ofBytes(QByteArray bytes) {
    ImportFile file;
    file.m_bytes = std::move(bytes);
    return file;
}

ImportFile::Reader::Reader(const ImportFile& file, ReadProgress progress)
    : m_progress(std::move(progress)) {
    if (!file.m_path) {
        m_bytes = file.m_bytes;
        m_total = m_bytes.size();
        return;
    }
    auto device = std::make_unique<QFile>(*file.m_path);
    if (!device->open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open the file: %1").arg(device->errorString()));
    // A pipe or other sequential file has no size; its length is checked while reading.
    m_total = device->isSequential() ? 0 : device->size();
    if (m_total > kMaxImportFileBytes)
        refuseTooLarge();
    m_device = std::move(device);
}

ImportFile::Reader::~Reader() = default;

QByteArray ImportFile::Reader::next() {
    QByteArray block;
    if (m_device) {
        block = m_device->read(kBlockBytes);
        // A read gives an empty array on failure as well as at the end, and callers take an empty
        // block as the end, so the error is checked first.
        if (m_device->error() != QFileDevice::NoError)
            throw FileError(
                QStringLiteral("Cannot read the file: %1").arg(m_device->errorString()));
    } else if (m_done < m_bytes.size()) {
        block = m_bytes.mid(m_done, kBlockBytes);
    }
    m_done += block.size();
    if (m_done > kMaxImportFileBytes)
        refuseTooLarge();
    if (!block.isEmpty() && m_progress)
        m_progress(m_done, m_total);
    return block;
}

void ImportFile::readText(const std::function<void(QStringView)>& piece,
                          ReadProgress progress) const {
    Reader reader(*this, std::move(progress));
    // Stateful: a character split over two blocks is decoded whole; a leading BOM is dropped.
    QStringDecoder decoder(QStringDecoder::Utf8);
    qint64 line = 1;
    QByteArray last;
    for (QByteArray block = reader.next(); !block.isEmpty(); block = reader.next()) {
        // A block may be shorter than four bytes, so its tail is joined to the previous one. Four
        // bytes are enough to hold the longest UTF-8 sequence.
        last = (last + block.right(4)).right(4);
        const QString text = decoder.decode(block);
        if (decoder.hasError()) {
            // The bad byte is where the first replacement character stands.
            const qsizetype bad = text.indexOf(QChar::ReplacementCharacter);
            line += QStringView(text).first(bad < 0 ? text.size() : bad).count(u'\n');
            throw FormatError(atLine(line, QStringLiteral("the text is not valid UTF-8")));
        }
        line += text.count(u'\n');
        piece(text);
    }
    if (endsInsideCharacter(last))
        throw FormatError(atLine(line, QStringLiteral("the text is not valid UTF-8")));
}

ImportFileStream::ImportFileStream(const ImportFile& file, ReadProgress progress)
    : m_reader(file, std::move(progress)), m_stream(this) {}

ImportFileStream::int_type ImportFileStream::underflow() {
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    // The finished block is added to the totals before it is replaced, so m_blockStart and
    // m_linesBefore describe what precedes the current block.
    m_linesBefore += m_block.count('\n');
    m_blockStart += m_block.size();
    m_block = m_reader.next();
    if (m_block.isEmpty())
        return traits_type::eof();
    char* begin = m_block.data();
    setg(begin, begin, begin + m_block.size());
    return traits_type::to_int_type(*gptr());
}

qint64 ImportFileStream::lineAt(qint64 offset) const {
    // An offset outside the current block is clamped to its nearer edge, since earlier bytes are
    // gone. With 20 newlines before the block and 2 ahead of the offset inside it, the line is 1 +
    // 20 + 2 = 23.
    const qint64 within = std::clamp<qint64>(offset - m_blockStart, 0, m_block.size());
    return 1 + m_linesBefore + QByteArrayView(m_block).first(within).count('\n');
}

} // namespace quillbox
