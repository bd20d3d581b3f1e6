#pragma once

#include <QDateTime>

namespace quillbox {

// The source of "now" for every time that drives behaviour (TOTP, covers, revisions,
// used-at stamps). Tests give a fixed or stepped clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    QDateTime nowUtc() const { return now().toUTC(); }
    qint64 msSinceEpoch() const { return now().toMSecsSinceEpoch(); }

    static Clock& system();
};

// A clock that stays where it is put; for tests and benchmarks.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime at) : m_at(std::move(at)) {}
    QDateTime now() const override { return m_at; }
    void set(QDateTime at) { m_at = std::move(at); }
    void advanceMs(qint64 ms) { m_at = m_at.addMSecs(ms); }

private:
    QDateTime m_at;
};

// Every waiting time and time limit of the program in one place, with the program's own
// values as defaults. Tests pass short limits where the rule is the point.
struct Timings {
    int hostStaggerMs = 1500;           // between starting connection attempts to successive hosts
    int hostAttemptMs = 6000;           // limit of one host's connection attempt
    int sessionConnectMs = 15000;       // limit of the session's connects and the server test
    int clientOperationSeconds = 10;    // the client's own read/write time-out: a dead link fails a
                                        // statement within seconds (answers take milliseconds)
    int verifierRetryMs = 31000;        // before the live password check fetches the verifier again
    int confirmCoverMs = 5 * 60 * 1000; // a master-password confirmation covers this long
    int changePollMs = 5000;            // the quick change poll
    int changeMarkMs = 60000;           // the full change mark under the quick polls
    int qrShownMs = 60 * 1000;          // an entry's 2FA QR code stays on screen this long
};

} // namespace quillbox
