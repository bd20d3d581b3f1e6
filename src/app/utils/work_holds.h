#pragma once

#include <QObject>
#include <QPointer>

namespace quillbox {

// Counts the pieces of work that must not be cut short by a lock (a save, an import, a change of
// the master password). Each piece holds a `Hold` while it runs; `changed()` tells when the
// count moves.
class WorkHolds : public QObject {
    Q_OBJECT
public:
    class Hold {
    public:
        Hold() = default;
        explicit Hold(WorkHolds* holds) : m_holds(holds) {
            if (m_holds)
                m_holds->add(1);
        }
        Hold(Hold&& other) noexcept : m_holds(other.m_holds) { other.m_holds = nullptr; }
        Hold& operator=(Hold&& other) noexcept {
            if (this != &other) {
                release();
                m_holds = other.m_holds;
                other.m_holds = nullptr;
            }
            return *this;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }
        void release() {
            if (m_holds)
                m_holds->add(-1);
            m_holds = nullptr;
        }

    private:
        QPointer<WorkHolds> m_holds;
    };

    using QObject::QObject;

    [[nodiscard]] Hold hold() { return Hold(this); }
    bool busy() const { return m_count > 0; }

signals:
    void changed();

private:
    void add(int n) {
        m_count += n;
        emit changed();
    }
    int m_count = 0;
};

} // namespace quillbox
