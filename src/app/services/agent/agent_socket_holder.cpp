#include "services/agent/agent_socket_holder.h"

#ifdef Q_OS_LINUX
#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/kcmp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

// Linux 6.5 and later hand out the peer's pidfd; older headers do not name the option.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif
#endif

namespace quillbox {

namespace {

#ifdef Q_OS_LINUX

// A descriptor closed with its holder.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The pidfd calls, through the system call itself (the C library's header of this release
// does not declare them for C++).
int pidfdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

// Sending no signal only asks whether the process is still there (not yet reaped), so that
// its id has not gone to another process.
bool pidfdAlive(int pidfd) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0;
}

bool isNumber(const char* name) {
    if (!*name)
        return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

// The inode of the socket at the other end of the connected Unix socket `own`, from the
// kernel's socket diagnostics (the same source `ss -x` reads).
std::optional<quint64> peerInodeOf(quint64 own) {
    const Descriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!netlink.valid())
        return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_ino = quint32(own);
    message.request.udiag_show = UDIAG_SHOW_PEER;
    message.request.udiag_cookie[0] = message.request.udiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != ssize_t(sizeof message))
        return std::nullopt;
    alignas(nlmsghdr) char buffer[8192];
    const ssize_t got = ::recv(netlink.get(), buffer, sizeof buffer, 0);
    if (got <= 0)
        return std::nullopt;
    auto* header = reinterpret_cast<nlmsghdr*>(buffer);
    if (!NLMSG_OK(header, quint32(got)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
        return std::nullopt;
    const auto* answer = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    if (answer->udiag_ino != quint32(own))
        return std::nullopt;
    int length = int(header->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
    for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(answer) + 1);
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= sizeof(quint32)) {
            quint32 peer = 0;
            std::memcpy(&peer, RTA_DATA(attribute), sizeof peer);
            if (peer != 0)
                return peer;
        }
    }
    return std::nullopt;
}

// The process id a pidfd stands for, from its entry in our own descriptor table.
qint64 pidOfPidfd(int pidfd) {
    const std::string path = "/proc/self/fdinfo/" + std::to_string(pidfd);
    const Descriptor info(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!info.valid())
        return 0;
    char text[1024];
    const ssize_t got = ::read(info.get(), text, sizeof text - 1);
    if (got <= 0)
        return 0;
    text[got] = 0;
    const char* line = std::strstr(text, "\nPid:");
    return line ? std::strtoll(line + 5, nullptr, 10) : 0;
}

// Whether the descriptor table listed in the folder `fdDir` holds the socket `needle`
// ("socket:[inode]").
bool tableHolds(int fdDir, const std::string& needle) {
    const int copy = ::dup(fdDir);
    if (copy < 0)
        return false;
    DIR* folder = ::fdopendir(copy);
    if (!folder) {
        ::close(copy);
        return false;
    }
    bool holds = false;
    char target[64];
    while (const dirent* entry = ::readdir(folder)) {
        if (!isNumber(entry->d_name))
            continue;
        const ssize_t length = ::readlinkat(fdDir, entry->d_name, target, sizeof target);
        if (length == ssize_t(needle.size()) &&
            std::memcmp(target, needle.data(), needle.size()) == 0) {
            holds = true;
            break;
        }
    }
    ::closedir(folder);
    return holds;
}

// Whether the process whose folder is `processDir` (pid `pid`) holds the socket: its own
// table, and the table of any thread that was started with a table of its own.
bool processHolds(int processDir, pid_t pid, const std::string& needle) {
    {
        const Descriptor fds(::openat(processDir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fds.valid() && tableHolds(fds.get(), needle))
            return true;
    }
    const int tasks = ::openat(processDir, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
        return false;
    DIR* folder = ::fdopendir(tasks);
    if (!folder) {
        ::close(tasks);
        return false;
    }
    bool holds = false;
    while (!holds) {
        const dirent* entry = ::readdir(folder);
        if (!entry)
            break;
        if (!isNumber(entry->d_name))
            continue;
        const pid_t tid = pid_t(std::strtol(entry->d_name, nullptr, 10));
        if (tid == pid)
            continue;
        // Threads share the process's table unless they were made without CLONE_FILES.
        if (::syscall(SYS_kcmp, pid, tid, KCMP_FILES, 0, 0) == 0)
            continue;
        const std::string path = std::string(entry->d_name) + "/fd";
        const Descriptor fds(::openat(tasks, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        holds = fds.valid() && tableHolds(fds.get(), needle);
    }
    ::closedir(folder);
    return holds;
}

class LinuxSocketPeer : public AgentSocketPeer {
public:
    LinuxSocketPeer(qint64 pid, int pidfd, int procDir, quint64 peerInode)
        : m_pid(pid), m_pidfd(pidfd), m_procDir(procDir), m_peerInode(peerInode) {}

    qint64 pid() const override { return m_pid; }

    bool alive() const { return pidfdAlive(m_pidfd.get()); }

    bool holdsAlone() const override {
        if (!alive())
            return false;
        const std::string needle = "socket:[" + std::to_string(m_peerInode) + "]";
        // The identified process, through the folder opened while it was known to be it.
        if (!processHolds(m_procDir.get(), pid_t(m_pid), needle))
            return false;
        DIR* proc = ::opendir("/proc");
        if (!proc)
            return false;
        bool alone = true;
        while (alone) {
            const dirent* entry = ::readdir(proc);
            if (!entry)
                break;
            if (!isNumber(entry->d_name))
                continue;
            const pid_t other = pid_t(std::strtol(entry->d_name, nullptr, 10));
            if (other == pid_t(m_pid))
                continue;
            const Descriptor folder(
                ::openat(::dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            alone = !(folder.valid() && processHolds(folder.get(), other, needle));
        }
        ::closedir(proc);
        // Still the same process at the end of the walk.
        return alone && alive();
    }

    AgentProgram identify(const std::function<bool()>& cancelled) const override {
        AgentProgram program = identifyAgentProgramIn(m_procDir.get(), m_pid, cancelled);
        if (!alive())
            return AgentProgram{m_pid, {}, {}};
        return program;
    }

private:
    qint64 m_pid;
    Descriptor m_pidfd;
    Descriptor m_procDir;
    quint64 m_peerInode;
};

#else

// Where the descriptor tables cannot be walked (Windows: a named pipe's client), the peer is
// the process id the system reported, and its program is read once.
class ProcessIdPeer : public AgentSocketPeer {
public:
    explicit ProcessIdPeer(qint64 pid) : m_pid(pid) {}
    qint64 pid() const override { return m_pid; }
    bool holdsAlone() const override { return true; }
    AgentProgram identify(const std::function<bool()>&) const override {
        return identifyAgentProgram(m_pid);
    }

private:
    qint64 m_pid;
};

#endif

} // namespace

std::shared_ptr<AgentSocketPeer> takeAgentSocketPeer(qintptr descriptor, qint64 pid) {
#ifdef Q_OS_LINUX
    if (pid <= 0)
        return nullptr;
    int pidfd = -1;
    socklen_t size = sizeof pidfd;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERPIDFD, &pidfd, &size) != 0) {
        if (errno != ENOPROTOOPT)
            return nullptr;
        // An older kernel: the process that has this id now. Should the id have gone to
        // another process since the connect, that one does not hold the socket and fails the
        // holder check.
        pidfd = pidfdOpen(pid_t(pid));
        if (pidfd < 0)
            return nullptr;
    }
    Descriptor heldPidfd(pidfd);
    if (pidOfPidfd(pidfd) != pid)
        return nullptr;
    const std::string folder = "/proc/" + std::to_string(pid);
    Descriptor procDir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Opened while the pidfd's process still had the id: the folder is that process's.
    if (!procDir.valid() || !pidfdAlive(pidfd))
        return nullptr;
    struct stat own {};
    if (::fstat(int(descriptor), &own) != 0 || !S_ISSOCK(own.st_mode))
        return nullptr;
    const auto peerInode = peerInodeOf(quint64(own.st_ino));
    if (!peerInode)
        return nullptr;
    return std::make_shared<LinuxSocketPeer>(pid, heldPidfd.release(), procDir.release(),
                                             *peerInode);
#else
    Q_UNUSED(descriptor);
    if (pid <= 0)
        return nullptr;
    return std::make_shared<ProcessIdPeer>(pid);
#endif
}

} // namespace quillbox
