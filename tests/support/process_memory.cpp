/*
 * Makes random texts that are stored masked, and searches the process's own memory for their plain
 * form. A search unmasks the text into a private mapping, lists the writable regions, reads them
 * chunk by chunk through the proc file system and gathers the addresses of matches in two
 * encodings. The order matters: the private mapping exists before the regions are listed, so it
 * can be recognised and passed over. Results are sorted and freed of repeats before they are
 * returned.
 */
#include "support/process_memory.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLBOX_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Same definition as above, so a compiler that passes both checks redefines the macro identically,
// which the language allows.
#define QUILLBOX_TEST_ASAN 1
#endif

#if defined(QUILLBOX_TEST_ASAN)
// Under the address sanitizer its allocator replaces the C library's, so the programs' setting
// that overwrites freed heap blocks has no effect; the sanitizer's own option does the same.
// ASAN_OPTIONS from the environment still win.
extern "C" const char* __asan_default_options() {
    // The option caps the fill at the first 4096 bytes of a freed block; bytes further into a
    // larger block keep their contents.
    return "max_free_fill_size=4096";
}
#endif

namespace quillbox::test {

namespace {

constexpr qsizetype kChunk = qsizetype(1) << 20;
constexpr quint64 kLargest = quint64(1) << 30;

// A half-open address range: `end` is the first address after the region.
struct Region {
    quint64 begin = 0;
    quint64 end = 0;
};

QList<Region> writableRegions() {
    QList<Region> regions;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return regions;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        // The permissions look like rw-p, so the second character tells whether the region is
        // writable. The empty piece after the last newline has a single part and drops out here.
        if (parts.size() < 2 || parts[1].size() < 2 || parts[1][1] != 'w')
            continue;
        // Anonymous mappings have no sixth field, so the count is checked before the name is read.
        if (parts.size() >= 6 && (parts[5] == "[vvar]" || parts[5] == "[vsyscall]"))
            continue;
        const QList<QByteArray> range = parts[0].split('-');
        if (range.size() != 2)
            continue;
        // Both addresses are hexadecimal without a prefix: 1000-3000 is a region of 8192 bytes. An
        // end that does not parse becomes 0 and fails the next check.
        Region r{range[0].toULongLong(nullptr, 16), range[1].toULongLong(nullptr, 16)};
        if (r.end > r.begin && r.end - r.begin < kLargest)
            regions.append(r);
    }
    return regions;
}

// Every start of `needle` in `hay`.
void collect(const char* hay, qsizetype size, const char* needle, qsizetype length, quint64 base,
             QList<quintptr>& hits) {
    const char* end = hay + size;
    for (const char* p = hay; p + length <= end;) {
        const char* found = std::search(p, end, needle, needle + length);
        if (found == end)
            break;
        hits.append(quintptr(base + quint64(found - hay)));
        // Moving on by one byte rather than by the needle's length also finds overlapping matches:
        // aa occurs in aaa at 0 and at 1.
        p = found + 1;
    }
}

} // namespace

// Each character is masked as it is drawn (A, 0x41, is stored as 0x1d), so the whole plain text
// never exists here. The alphabet must not be empty.
MaskedText MaskedText::random(int length, QByteArrayView alphabet) {
    MaskedText text;
    for (int i = 0; i < length; ++i)
        text.m_masked.append(
            char(alphabet[QRandomGenerator::global()->bounded(int(alphabet.size()))] ^ kMask));
    return text;
}

MaskedText MaskedText::randomBytes(int length) {
    MaskedText text;
    for (int i = 0; i < length; ++i)
        text.m_masked.append(char(QRandomGenerator::global()->bounded(256) ^ kMask));
    return text;
}

MaskedText MaskedText::maskedCopy(QByteArrayView bytes) {
    MaskedText text;
    text.m_masked.reserve(bytes.size());
    for (char c : bytes)
        text.m_masked.append(char(c ^ kMask));
    return text;
}

QByteArray MaskedText::plainBytes() const {
    QByteArray bytes = m_masked;
    for (char& c : bytes)
        c = char(c ^ kMask);
    return bytes;
}

// Each byte becomes one UTF-16 unit, which is right for ASCII. The uchar cast stops sign
// extension, which would turn 0xe9 into 0xffe9.
QString MaskedText::plain() const {
    QString text;
    for (char c : m_masked)
        text.append(QChar(char16_t(uchar(c ^ kMask))));
    return text;
}

QString MemoryHits::describe() const {
    QStringList parts;
    for (quintptr at : utf8)
        parts << QStringLiteral("UTF-8 at 0x%1").arg(at, 0, 16);
    for (quintptr at : utf16)
        parts << QStringLiteral("UTF-16 at 0x%1").arg(at, 0, 16);
    return parts.join(QStringLiteral(", "));
}

MemoryHits findInMemory(const MaskedText& text) {
    MemoryHits hits;
    const qsizetype n = text.m_masked.size();
    // One mapping of our own: the UTF-8 needle, the UTF-16 needle, then the read buffer (with
    // room for a needle's overlap from the chunk before).
    const qsizetype overlap = 2 * n;
    // For a text of 32 bytes this is 96 for the needles, 64 for the overlap and 1048576 for the
    // chunk.
    const std::size_t size = std::size_t(3 * n + overlap + kChunk);
    // Heap memory would put the needles inside a region that has to be searched, and they would be
    // found as hits.
    void* area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return hits;
    char* utf8 = static_cast<char*>(area);
    char* utf16 = utf8 + n;
    char* buffer = utf16 + 2 * n;
    for (qsizetype i = 0; i < n; ++i) {
        utf8[i] = char(text.m_masked[i] ^ MaskedText::kMask);
        // Low byte first, as UTF-16 lies in memory on a little-endian machine: A becomes 41 00.
        utf16[2 * i] = utf8[i];
        utf16[2 * i + 1] = 0;
    }
    const quint64 own = quint64(quintptr(area));
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        for (const Region& r : writableRegions()) {
            if (r.begin <= own && own < r.end)
                continue;
            qsizetype carried = 0; // bytes of the chunk before kept at the buffer's start
            for (quint64 at = r.begin; at < r.end;) {
                const qsizetype want = qsizetype(std::min<quint64>(quint64(kChunk), r.end - at));
                const ssize_t got = pread(fd, buffer + carried, size_t(want), off_t(at));
                if (got <= 0) {
                    // The bytes kept from before no longer adjoin what is read next, so keeping
                    // them could produce a match across the gap.
                    carried = 0;
                    at += quint64(want);
                    continue;
                }
                const qsizetype filled = carried + qsizetype(got);
                // The address that buffer[0] stands for: with 64 bytes carried and `at` 0x200000,
                // it is 0x1fffc0.
                const quint64 base = at - quint64(carried);
                collect(buffer, filled, utf8, n, base, hits.utf8);
                collect(buffer, filled, utf16, 2 * n, base, hits.utf16);
                // Keep the tail so a needle across two chunks is found, but each start once.
                carried = std::min(overlap, filled);
                std::memmove(buffer, buffer + filled - carried, size_t(carried));
                // Advances by what was read, so a short read resumes exactly where it stopped.
                at += quint64(got);
            }
        }
        ::close(fd);
    }
    std::memset(area, 0, size);
    munmap(area, size);
    std::sort(hits.utf8.begin(), hits.utf8.end());
    // The carried tail is twice the UTF-8 length and can hold a whole needle, which is then
    // reported by two rounds.
    hits.utf8.erase(std::unique(hits.utf8.begin(), hits.utf8.end()), hits.utf8.end());
    std::sort(hits.utf16.begin(), hits.utf16.end());
    hits.utf16.erase(std::unique(hits.utf16.begin(), hits.utf16.end()), hits.utf16.end());
    return hits;
}

} // namespace quillbox::test
