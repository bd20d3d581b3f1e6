#pragma once

#include "services/agent/agent_program.h"

#include <QtGlobal>
#include <memory>

namespace quillbox {

// The process at the far end of one accepted bridge socket. A process id alone proves
// nothing: a program can connect, hand its socket to another process and exec the paired
// module, so that the id recorded at connect runs the genuine module while someone else
// reads the socket. So the peer is the process that holds the socket: on Linux it is taken
// through a pidfd (the kernel's `SO_PEERPIDFD`, else `pidfd_open` right after `SO_PEERCRED`),
// which a reused process id cannot swap, and `holdsAlone()` asks whether the far end of the
// socket is held by that process and by no other process of the user.
class AgentSocketPeer {
public:
    virtual ~AgentSocketPeer() = default;
    // The process id the kernel recorded at connect.
    virtual qint64 pid() const = 0;
    // True while the process lives and the socket's far end is open in it and in no other
    // process that can be seen (blocking: it walks the processes' descriptor tables).
    virtual bool holdsAlone() const = 0;
    // The program the process runs, read through the handle (blocking: it hashes the
    // executable). `cancelled` is asked between reads of the file.
    virtual AgentProgram identify(const std::function<bool()>& cancelled) const = 0;
};

// Takes the peer of the connected socket `descriptor`, whose credentials named `pid`. None
// when the process cannot be held (it is gone, or the platform cannot tell).
std::shared_ptr<AgentSocketPeer> takeAgentSocketPeer(qintptr descriptor, qint64 pid);

} // namespace quillbox
