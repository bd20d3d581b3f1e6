// 2FA QR codes on screen: the editor's "Scan QR code…" (a picture file the owner picks, read
// off the UI thread) and the entry page's "Show QR code" behind the master password, hidden
// again after its time or on lock.
#include "open_vault_window.h"

#include "services/otp_qr.h"
#include "support/qr_pictures.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/features/account/views/account_detail_view.h"
#include "ui/features/account/views/account_edit_view.h"
#include "ui/features/account/views/totp_qr_panel.h"

#include <QClipboard>
#include <QLabel>
#include <QTimer>

namespace quillbox {
namespace {

using namespace quillbox::test;

// Eight digits differ from the usual default of six, so finding 8 after a scan shows that the
// parameter was read. The label and issuer are percent-encoded to check decoding as well.
const QString kLink = QStringLiteral(
    "otpauth://totp/Example%20Bank:ada%40example.org?secret=JBFHX9CSUMMI2IFV&issuer=Example%20Bank"
    "&digits=8");

class TotpQrTest : public ::testing::Test {
protected:
    void SetUp() override { QUILLBOX_REQUIRE_SERVER(); }

    // Draws one code for each text, so an empty list gives a picture without any. EXPECT is used
    // because ASSERT needs a function that returns void.
    QString picture(const QString& name, const QStringList& texts) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(screenshotWithQr(texts).save(path));
        return path;
    }
    // Presses "Scan QR code…" with `path` as the file the owner picks; waits for the reading.
    void scan(OpenVaultWindow& w, AccountEditView* editor, const QString& path) {
        // Set before the click, which is what asks for the file.
        w.files.openPath = path;
        auto* button = editor->findChild<QWidget*>(QStringLiteral("scanQrButton"));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // qWaitFor keeps the event loop running, so the result of the reading can reach the view
        // model meanwhile.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->viewModel()->scanning(); }, 10000));
        settle();
    }

    QTemporaryDir dir;
};

TEST_F(TotpQrTest, ScanningAPictureFileSetsUpTheKeyOrSaysWhyNot) {
    OpenVaultWindow w;
    auto* editor = w.show(new AccountEditView(*w.vault, std::nullopt));
    AccountEditViewModel* model = editor->viewModel();

    scan(w, editor, picture("none.png", {}));
    EXPECT_EQ(model->keyError(), "No QR code found in the picture");
    EXPECT_EQ(w.files.openedTypes, QStringList({"image"}));
    scan(w, editor, picture("two.png", {kLink, "otpauth://totp/x?secret=GEZDGNBV"}));
    // With two codes the model refuses to choose, and the key field stays empty.
    EXPECT_EQ(model->keyError(), "The picture holds 2 QR codes: crop it to the one to scan");
    EXPECT_TRUE(model->text(EditInput::setupKey).isEmpty());

    scan(w, editor, picture("bank.png", {kLink}));
    EXPECT_FALSE(model->keyError());
    EXPECT_EQ(model->text(EditInput::setupKey), "JBFHX9CSUMMI2IFV");
    EXPECT_EQ(model->issuer(), "Example Bank");
    EXPECT_EQ(model->text(EditInput::name), "ada@example.org");
    ASSERT_TRUE(model->scanned());
    EXPECT_EQ(model->scanned()->digits, 8);
    savePng(w.window.get(), "account_edit_qr_scan-light-1280x720");

    // A picture on the clipboard is scanned by the paste button.
    AccountEditView* pasted = w.show(new AccountEditView(*w.vault, std::nullopt));
    QApplication::clipboard()->setImage(screenshotWithQr({kLink}));
    QTest::mouseClick(pasted->findChild<QWidget*>(QStringLiteral("pasteKeyButton")),
                      Qt::LeftButton);
    // The click returns before the picture is read, so the test waits for the key itself to
    // appear.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pasted->viewModel()->text(EditInput::setupKey) == "JBFHX9CSUMMI2IFV"; },
        10000));
    // The clipboard is shared by the whole process; clearing it keeps the picture out of later
    // tests.
    QApplication::clipboard()->clear();

    // An export of two accounts sets nothing up until the owner picks one.
    AccountEditView* second = w.show(new AccountEditView(*w.vault, std::nullopt));
    const OtpQrReading reading =
        runTask(second->viewModel()->scanImage(screenshotWithQr({exportLink(
                    {{"12345678901234567890", "ada", "Work"}, {"Hello!", "octo", "GitHub"}})})))
            .get();
    EXPECT_EQ(reading.labels, QStringList({"Work (ada)", "GitHub (octo)"}));
    EXPECT_TRUE(second->viewModel()->text(EditInput::setupKey).isEmpty());
    // Labels and accounts share their order, so index 1 is "GitHub (octo)".
    EXPECT_TRUE(second->viewModel()->applyAccount(reading.accounts[1]));
    // The six bytes of "Hello!" are 48 bits, which take ten base32 characters; the key is kept
    // without "=" padding.
    EXPECT_EQ(second->viewModel()->text(EditInput::setupKey), "JBSWY3DPEE");
}

TEST_F(TotpQrTest, TheQrCodeShowsAfterTheMasterPasswordAndHidesAgain) {
    OpenVaultWindow w;
    const Account entry = w.add("Example Bank", std::nullopt, QStringLiteral("JBFHX9CSUMMI2IFV"));
    w.show(new AccountDetailView(*w.vault, entry.id(), false));
    const auto press = [&] {
        auto* button = w.window->findChild<QWidget*>(QStringLiteral("showQrButton"));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    };
    // Looked up afresh each time, because the panel is destroyed when it hides and a kept pointer
    // would dangle.
    const auto panel = [&] { return w.window->findChild<TotpQrPanel*>(); };

    press();
    ASSERT_FALSE(panel()) << "no code before the master password";
    // A fatal failure inside a helper leaves just that helper; this wrapper makes it end the test
    // too.
    ASSERT_NO_FATAL_FAILURE(w.typeMasterPassword(OpenVaultWindow::kMaster));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel() != nullptr; }, 10000));
    settle();
    const QImage shown = panel()->codeLabel()->pixmap().toImage();
    EXPECT_GE(shown.width(), 280);
    // Decodes the pixels on screen and compares them with the entry's link, so the code is proved
    // readable and not merely present.
    EXPECT_EQ(readQrTexts(shown), QStringList({otpAuthLinkOf(entry)}));
    savePng(w.window.get(), "totp_qr-light-1280x720");

    auto* timer = panel()->findChild<QTimer*>(QStringLiteral("hideTimer"));
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 60 * 1000);
    // Restarts the timer with 1 ms so that the test need not wait a minute. This overwrites the
    // interval, which is why the 60 seconds are checked first.
    timer->start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel() == nullptr; }, 5000));

    // Within the confirmation's cover it opens at once; locking takes it away.
    press();
    // No password is typed this time: the panel must appear from the press alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel() != nullptr; }, 5000));
    // Taking the vault out of the context is how the test locks, and the open panel must go
    // without further input.
    w.context->setVault(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel() == nullptr; }, 5000));
}

} // namespace
} // namespace quillbox
