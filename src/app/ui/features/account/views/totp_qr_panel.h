#pragma once

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QTimer;

namespace quillbox {

class Account;

// The panel of the dialog that shows an entry's 2FA setup as a QR code for a phone's
// authenticator app: the code large enough to scan from the screen, the entry's name and
// "Done". It asks to be closed (`finished`) after `shownMs` and when the vault locks.
class TotpQrPanel : public QWidget {
    Q_OBJECT
public:
    TotpQrPanel(const Account& entry, int shownMs, QWidget* parent = nullptr);

    // The QR code shown.
    QLabel* codeLabel() const { return m_code; }

    // Behind the master-password gate, the entry's QR code over the context's navigator,
    // closed again after the timings' qrShownMs or on lock. False when it was not shown.
    static QCoro::Task<bool> show(QWidget* context, QString accountId);

signals:
    void finished();

private:
    QLabel* m_code;
    QTimer* m_hide;
};

} // namespace quillbox
