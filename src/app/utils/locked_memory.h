#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstddef>
#include <optional>
#include <string>

namespace quillbox {

// Memory for key material: pages locked in RAM (never swapped) and left out of core dumps,
// through OpenSSL's secure heap, set up on first use. When the heap cannot be had (or is
// full) the bytes come from the ordinary heap; they are wiped before they are freed either way.
void* lockedAlloc(std::size_t size);
void lockedFree(void* data, std::size_t size) noexcept;
// True when `data` lies in the locked heap.
bool isLocked(const void* data) noexcept;

// A byte buffer of fixed size in locked memory; move-only, wiped when freed.
class LockedBytes {
public:
    LockedBytes() = default;
    explicit LockedBytes(std::size_t size);
    // The UTF-8 bytes of `text`, encoded straight into locked memory (no copy on the heap).
    static LockedBytes utf8Of(QStringView text);

    LockedBytes(const LockedBytes&) = delete;
    LockedBytes& operator=(const LockedBytes&) = delete;
    LockedBytes(LockedBytes&& other) noexcept;
    LockedBytes& operator=(LockedBytes&& other) noexcept;
    ~LockedBytes();

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    void release() noexcept;

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Overwrites the characters (bytes) of a text that no other object shares, then empties it.
// A shared text is only let go: the wipe would reach into the other holders' copies.
void wipeText(QString& text) noexcept;
void wipeText(std::optional<QString>& text) noexcept;
void wipeBytes(QByteArray& bytes) noexcept;
void wipeBytes(std::optional<QByteArray>& bytes) noexcept;
// Overwrites the bytes of a standard string (it is ours alone), then empties it.
void wipeString(std::string& text) noexcept;

// A key that changes whenever one of `parts` does, without holding them: the hex SHA-256 of the
// parts under a salt drawn once per process (so a memory dump cannot be matched against a table
// of common secrets). Never empty.
QString saltedDigest(const QStringList& parts);

} // namespace quillbox
