#pragma once

// A look through this process's own writable memory for a secret that should be gone.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace quillbox::test {

struct MemoryHits;
class MaskedText;
MemoryHits findInMemory(const MaskedText& text);

// A text the test holds only masked (each UTF-8 byte XOR kMask), so that the test's own
// memory holds no plain copy of it apart from what it hands to the code under test.
class MaskedText {
public:
    static constexpr char kMask = char(0x5c);
    // A random text of `length` characters of `alphabet` (ASCII).
    static MaskedText random(int length,
                             QByteArrayView alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ"
                                                       "abcdefghijkmnopqrstuvwxyz23456789");
    // Random bytes of any value (a key), searched for as they are.
    static MaskedText randomBytes(int length);
    // The bytes given (a key the code under test made), masked at once.
    static MaskedText maskedCopy(QByteArrayView bytes);
    // The plain text, made on demand (hand it to the code under test and let it go).
    QString plain() const;
    QByteArray plainBytes() const;

private:
    QByteArray m_masked;
    friend MemoryHits findInMemory(const MaskedText& text);
};

// Where the text was found: start addresses of its UTF-8 and of its UTF-16 form.
struct MemoryHits {
    QList<quintptr> utf8;
    QList<quintptr> utf16;
    bool empty() const { return utf8.isEmpty() && utf16.isEmpty(); }
    QString describe() const;
};

// Reads every writable mapping of /proc/self/maps through /proc/self/mem. The search buffer
// and the unmasked needles live in a mapping of their own, which is left out. Mappings of a
// gigabyte or more (a sanitizer's shadow memory, reserved address space) are left out too.
MemoryHits findInMemory(const MaskedText& text);

} // namespace quillbox::test
