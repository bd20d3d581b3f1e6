#include "services/agent/agent_program.h"

#include "services/agent/agent_socket_holder.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPromise>
#include <QThreadPool>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#ifdef Q_OS_WIN
#include "services/windows_identity.h"

#include <qt_windows.h>
#endif

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillbox {

namespace {

// Executables are hashed by this many workers at most.
constexpr int kHashWorkers = 2;

#ifdef Q_OS_LINUX
// What identifies one version of a file without reading it. The change time cannot be set
// back by a program, so a file rewritten in place never matches its old entry.
struct FileIdentity {
    quint64 device = 0, inode = 0;
    qint64 size = 0, mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const FileIdentity&) const = default;
};

size_t qHash(const FileIdentity& id, size_t seed = 0) {
    return qHashMulti(seed, id.device, id.inode, id.size, id.mtimeSec, id.mtimeNsec, id.ctimeSec,
                      id.ctimeNsec);
}

FileIdentity identityOf(const struct stat& info) {
    return FileIdentity{quint64(info.st_dev),         quint64(info.st_ino),
                        qint64(info.st_size),         qint64(info.st_mtim.tv_sec),
                        qint64(info.st_mtim.tv_nsec), qint64(info.st_ctim.tv_sec),
                        qint64(info.st_ctim.tv_nsec)};
}

QMutex g_cacheLock;
QHash<FileIdentity, QByteArray> g_hashes;

QByteArray sha256Of(int fd, const std::function<bool()>& cancelled) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        if (cancelled())
            return {};
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got < 0)
            return {};
        if (got == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.constData(), size_t(got)) != 1)
            return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}
#endif

#ifdef Q_OS_WIN
// The SHA-256 of a file, read while nobody may write to it or delete it; empty when unreadable.
QByteArray sha256OfFile(const QString& path) {
    const HANDLE file =
        ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ, FILE_SHARE_READ,
                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::unique_ptr<void, decltype(&::CloseHandle)> closer(file, &::CloseHandle);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer.data(), DWORD(buffer.size()), &got, nullptr))
            return {};
        if (got == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.constData(), size_t(got)) != 1)
            return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}
#endif

} // namespace

#ifdef Q_OS_LINUX
AgentProgram identifyAgentProgramIn(int procDir, qint64 pid,
                                    const std::function<bool()>& cancelled) {
    AgentProgram program;
    program.pid = pid;
    if (procDir < 0)
        return program;
    // The path the process was started from; " (deleted)" follows it when the file is gone.
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(procDir, "exe", target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return program;
    target.truncate(length);
    // The content is read through the process's own link, so it is the running image.
    const int fd = ::openat(procDir, "exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return program;
    struct stat info {};
    QByteArray hash;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        qint64(info.st_size) <= agent_bridge::kMaxExecutableBytes) {
        const FileIdentity id = identityOf(info);
        {
            QMutexLocker lock(&g_cacheLock);
            hash = g_hashes.value(id);
        }
        if (hash.isEmpty()) {
            hash = sha256Of(fd, cancelled);
            if (!hash.isEmpty()) {
                QMutexLocker lock(&g_cacheLock);
                g_hashes.insert(id, hash);
            }
        }
    }
    ::close(fd);
    if (hash.isEmpty())
        return program;
    program.path = QFile::decodeName(target);
    program.sha256 = hash;
    return program;
}
#endif

AgentProgram identifyAgentProgram(qint64 pid) {
#ifdef Q_OS_LINUX
    if (pid <= 0)
        return AgentProgram{pid, {}, {}};
    const QByteArray folder = "/proc/" + QByteArray::number(pid);
    const int procDir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const AgentProgram program = identifyAgentProgramIn(procDir, pid, [] { return false; });
    if (procDir >= 0)
        ::close(procDir);
    return program;
#elif defined(Q_OS_WIN)
    AgentProgram program;
    program.pid = pid;
    // The file the process was started from; a running executable cannot be rewritten in
    // place, so its content is the running image unless the file was renamed and replaced.
    const QString path = windows_identity::processImagePath(pid);
    if (path.isEmpty())
        return program;
    const QByteArray hash = sha256OfFile(path);
    if (hash.isEmpty())
        return program;
    program.path = path;
    program.sha256 = hash;
    return program;
#else
    return AgentProgram{pid, {}, {}};
#endif
}

QFuture<AgentProgram> readAgentProgram(std::shared_ptr<const AgentSocketPeer> peer) {
    // The bridge's own workers: an executable is never hashed on the pool that loads the
    // vault, and a cancelled read (its connection closed) stops between two reads of the file.
    struct HashPool : QThreadPool {
        HashPool() { setMaxThreadCount(kHashWorkers); }
    };
    static HashPool pool;
    auto promise = std::make_shared<QPromise<AgentProgram>>();
    QFuture<AgentProgram> future = promise->future();
    promise->start();
    pool.start([promise, peer] {
        promise->addResult(peer->identify([&promise] { return promise->isCanceled(); }));
        promise->finish();
        // The worker's own OpenSSL state goes now, not in a race with OpenSSL's end at exit.
        OPENSSL_thread_stop();
    });
    return future;
}

QString displaySafe(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        const bool unsafe = category == QChar::Other_Control || category == QChar::Other_Format ||
                            category == QChar::Separator_Line ||
                            category == QChar::Separator_Paragraph;
        if (unsafe)
            safe.append(QChar(QChar::ReplacementCharacter));
        else
            safe.append(QString::fromUcs4(&c, 1));
    }
    return safe;
}

} // namespace quillbox
