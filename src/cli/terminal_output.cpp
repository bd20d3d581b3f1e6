/*
 * Filters UTF-8 text on its way to a C stream. Each write joins the bytes held in m_tail with the
 * new ones, runs them through terminalSafe, and keeps an unfinished last character for the next
 * write. The destructor writes out what is still held.
 */
#include "terminal_output.h"

namespace quillbox::cli {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// How many bytes the UTF-8 character starting with `lead` has (1 for anything else).
int sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

bool unsafeCodePoint(char32_t c) {
    // Must come first, as both lie below 0x20.
    if (c == U'\n' || c == U'\t')
        return false;
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || // C0, DEL, C1
           (c >= 0x200E && c <= 0x200F) ||                      // direction marks
           (c >= 0x202A && c <= 0x202E) ||                      // embeddings and overrides
           (c >= 0x2066 && c <= 0x2069) ||                      // isolates
           c == 0x2028 || c == 0x2029;                          // line and paragraph separators
}

} // namespace

QByteArray terminalSafe(QByteArray bytes, QByteArray* tail) {
    QByteArray out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const int length = sequenceLength(p[i]);
        // Also keeps the continuation loop below within the buffer. For E2 82 at the end, both
        // bytes go to `tail`, or become one U+FFFD without it.
        if (i + length > n) {
            // The rest of this character comes with the next write.
            if (tail) {
                *tail = bytes.mid(i);
                return out;
            }
            out.append(kReplacement);
            break;
        }
        char32_t c = p[i];
        bool valid = true;
        if (length > 1) {
            // Keeps the payload bits of the lead byte: for E2 82 AC the mask is 0x0F, and 0x2,
            // 0x02 and 0x2C join to U+20AC.
            c = p[i] & (0xFF >> (length + 1));
            for (int k = 1; k < length; ++k) {
                if ((p[i + k] & 0xC0) != 0x80)
                    valid = false;
                c = (c << 6) | (p[i + k] & 0x3F);
            }
        }
        if (!valid) {
            out.append(kReplacement);
            // Skips only the lead byte, so that the next one is judged by itself: in E2 0A the
            // line feed survives.
            ++i;
            continue;
        }
        if (unsafeCodePoint(c))
            out.append(kReplacement);
        else
            out.append(bytes.constData() + i, length);
        i += length;
    }
    if (tail)
        tail->clear();
    return out;
}

TerminalOutput::TerminalOutput(FILE* stream) : m_stream(stream) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

TerminalOutput::~TerminalOutput() {
    if (!m_tail.isEmpty())
        put(terminalSafe(m_tail));
}

// Reports the full size even when bytes are held back, since they are already taken; a smaller
// count would read as a short write.
qint64 TerminalOutput::writeData(const char* data, qint64 size) {
    QByteArray tail;
    put(terminalSafe(m_tail + QByteArray(data, qsizetype(size)), &tail));
    m_tail = tail;
    return size;
}

void TerminalOutput::put(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_stream);
    std::fflush(m_stream);
}

} // namespace quillbox::cli
