// The master-password gate, the loosen dialog and the agent-rule screens, on
// the private MariaDB.
#include "open_vault_window.h"

#include "models/errors.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/open_limit/view_models/loosen_view_model.h"
#include "ui/features/open_limit/views/key_note.h"
#include "ui/features/open_limit/views/loosen_dialog.h"
#include "ui/features/open_limit/views/master_password_gate.h"

namespace quillbox {
namespace {

using namespace quillbox::test;

// Runs a gate's task in the background; `answer` is set when it ends.
struct GateRun {
  std::optional<bool> answer;
  std::exception_ptr error;
  void start(QObject *context, QCoro::Task<bool> task) {
    QCoro::connect(catching(std::move(task)), context,
                   [this](std::optional<bool> end) {
                     answer = end;
                     if (!end)
                       answer = false;
                   });
  }
  bool ended(int ms = 10000) const {
    return waitUntil([&] { return answer.has_value(); }, ms);
  }

private:
  QCoro::Task<std::optional<bool>> catching(QCoro::Task<bool> task) {
    try {
      co_return co_await std::move(task);
    } catch (...) {
      error = std::current_exception();
    }
    co_return std::nullopt;
  }
};

LoosenDialog *loosenDialog(const OpenVaultWindow &w) {
  return w.window->findChild<LoosenDialog *>(QStringLiteral("loosenDialog"));
}

// ---- the loosen dialog's model
// --------------------------------------------------------------

TEST(LoosenViewModelTest, EmptyWrongRightAndAFailedCheck) {
  QUILLBOX_REQUIRE_SERVER();
  OpenVaultWindow w;
  LoosenViewModel model(*w.vault);
  QSignalSpy notices(&model, &LoosenViewModel::changed);

  EXPECT_FALSE(runTask(model.submit(QString())).get());
  EXPECT_EQ(model.error(), QStringLiteral("Type your master password"));
  EXPECT_FALSE(w.vault->loosenCovered());

  model.edited();
  EXPECT_FALSE(model.error().has_value()) << "editing clears the error";

  EXPECT_FALSE(runTask(model.submit(QStringLiteral("not the password"))).get());
  EXPECT_EQ(model.error(), QStringLiteral("Wrong master password"));
  EXPECT_FALSE(model.checking());
  EXPECT_FALSE(w.vault->loosenCovered());

  const int before = notices.count();
  EXPECT_TRUE(runTask(model.submit(OpenVaultWindow::kMaster)).get());
  EXPECT_FALSE(model.error().has_value());
  EXPECT_TRUE(w.vault->loosenCovered()) << "a right password starts the cover";
  EXPECT_GE(notices.count() - before, 2) << "checking starts and ends";

  runTask(w.auth->database().close()).get();
  EXPECT_FALSE(runTask(model.submit(OpenVaultWindow::kMaster)).get());
  EXPECT_EQ(model.error(),
            QStringLiteral("Could not check the master password. Try again."));
  EXPECT_FALSE(model.checking());
}

// ---- the gate
// ------------------------------------------------------------------------------

// An action that needs the master password on its first run, counting its runs.
struct GuardedAction {
  int runs = 0;
  bool needsPassword = true;
  std::function<QCoro::Task<>()> action() {
    return [this]() -> QCoro::Task<> {
      ++runs;
      if (needsPassword && runs == 1)
        throw MasterPasswordRequired();
      co_return;
    };
  }
};

TEST(MasterPasswordGateTest, AsksOnceThenRunsTheActionAgain) {
  QUILLBOX_REQUIRE_SERVER();
  OpenVaultWindow w;
  GuardedAction guarded;
  GateRun run;
  run.start(w.window.get(),
            withMasterPassword(w.navigator, guarded.action(),
                               QStringLiteral("Open limit: 1 week"), true));
  ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) != nullptr; }));
  LoosenDialog *dialog = loosenDialog(w);
  EXPECT_EQ(guarded.runs, 1);
  EXPECT_EQ(
      dialog->findChild<TextLabel *>(QStringLiteral("changeTitle"))->text(),
      QStringLiteral("Open limit: 1 week"));
  auto *note = dialog->findChild<KeyNote *>();
  ASSERT_TRUE(note);
  EXPECT_FALSE(note->isDanger());
  EXPECT_TRUE(waitUntil([&] {
    return dialog->field()->lineEdit()->hasFocus();
  })) << "the field is focused at once";

  w.typeMasterPassword(QStringLiteral("not the password"));
  ASSERT_TRUE(
      waitUntil([&] { return !dialog->field()->errorText().isEmpty(); }));
  EXPECT_EQ(dialog->field()->errorText(),
            QStringLiteral("Wrong master password"));
  EXPECT_EQ(dialog->field()->lineEdit()->selectedText(),
            QStringLiteral("not the password"))
      << "the whole text is selected for typing again";
  EXPECT_FALSE(run.answer.has_value()) << "the dialog stays open";

  QTest::keyClick(dialog->field()->lineEdit(), Qt::Key_Backspace);
  EXPECT_TRUE(dialog->field()->errorText().isEmpty())
      << "editing clears the error";

  w.typeMasterPassword(OpenVaultWindow::kMaster);
  ASSERT_TRUE(run.ended());
  EXPECT_TRUE(*run.answer);
  EXPECT_EQ(guarded.runs, 2);
  EXPECT_TRUE(w.vault->loosenCovered());
  settle();
  EXPECT_EQ(loosenDialog(w), nullptr);
}

TEST(MasterPasswordGateTest, CancelAnswersFalseWithoutASecondRun) {
  QUILLBOX_REQUIRE_SERVER();
  OpenVaultWindow w;
  const struct {
    const char *how;
    bool neverAsk;
  } cases[] = {{"Cancel", true}, {"Escape", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.how);
    GuardedAction guarded;
    GateRun run;
    run.start(w.window.get(),
              withMasterPassword(w.navigator, guarded.action(),
                                 QStringLiteral("Move"), false, c.neverAsk));
    ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) != nullptr; }));
    LoosenDialog *dialog = loosenDialog(w);
    auto *note = dialog->findChild<KeyNote *>();
    EXPECT_EQ(note != nullptr, c.neverAsk) << "no note without a kept key";
    if (note) {
      EXPECT_TRUE(note->isDanger());
    }
    if (QString::fromLatin1(c.how) == QLatin1String("Cancel"))
      click(dialog->findChild<AppButton *>(QStringLiteral("cancelButton")));
    else
      QTest::keyClick(dialog->field()->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(run.ended());
    EXPECT_FALSE(*run.answer);
    EXPECT_EQ(guarded.runs, 1);
    settle();
  }
}

TEST(MasterPasswordGateTest,
     OtherFailuresReachTheCallerAndAnActionThatRunsNeedsNoDialog) {
  QUILLBOX_REQUIRE_SERVER();
  OpenVaultWindow w;
  GuardedAction free;
  free.needsPassword = false;
  EXPECT_TRUE(runTask(withMasterPassword(w.navigator, free.action(),
                                         QStringLiteral("x")))
                  .get());
  EXPECT_EQ(free.runs, 1);

  auto failing = []() -> QCoro::Task<> {
    throw PolicyConflictException();
    co_return;
  };
  const auto end =
      runTask(withMasterPassword(w.navigator, failing, QStringLiteral("x")));
  EXPECT_FALSE(end.ok());
  EXPECT_EQ(messageOf(end.error), PolicyConflictException().message());

  // A rule change reports it in the message bar instead.
  EXPECT_FALSE(
      runTask(changeAgentRule(w.navigator, failing, false, QStringLiteral("x")))
          .get());
  EXPECT_EQ(w.message(),
            QStringLiteral("Could not save the rules for AI agents."));
}

// Loosening the open limit through the gate asks for the master password: a
// wrong one keeps the old rule; tightening saves at once.
TEST(MasterPasswordGateTest, LooseningTheOpenLimitAsksAndTighteningDoesNot) {
  QUILLBOX_REQUIRE_SERVER();
  OpenVaultWindow w;
  ASSERT_EQ(w.vault->storedPolicy().policy().limit(), OpenRule::day);
  VaultProvider *vault = w.vault.get();
  const auto setLimit = [vault](OpenRule rule) {
    return [vault, rule]() { return vault->setOpenLimit(rule); };
  };

  GateRun loosen;
  loosen.start(w.window.get(),
               changeAgentRule(w.navigator, setLimit(OpenRule::week), true,
                               QStringLiteral("Open limit: 1 week")));
  ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) != nullptr; }));
  w.typeMasterPassword(QStringLiteral("not the password"));
  ASSERT_TRUE(waitUntil(
      [&] { return !loosenDialog(w)->field()->errorText().isEmpty(); }));
  click(
      loosenDialog(w)->findChild<AppButton *>(QStringLiteral("cancelButton")));
  ASSERT_TRUE(loosen.ended());
  EXPECT_FALSE(*loosen.answer);
  EXPECT_TRUE(w.message().isEmpty()) << "a cancelled change shows no error";
  runTask(w.vault->reloadPolicy()).get();
  EXPECT_EQ(w.vault->storedPolicy().policy().limit(), OpenRule::day)
      << "the old rule stays";

  GateRun tighten;
  tighten.start(w.window.get(),
                changeAgentRule(w.navigator, setLimit(OpenRule::each), false,
                                QStringLiteral("Open limit: Every time")));
  ASSERT_TRUE(tighten.ended());
  EXPECT_TRUE(*tighten.answer);
  EXPECT_EQ(loosenDialog(w), nullptr) << "tightening does not ask";
  runTask(w.vault->reloadPolicy()).get();
  EXPECT_EQ(w.vault->storedPolicy().policy().limit(), OpenRule::each);
}

TEST(MasterPasswordGateTest, LoosenDialogScreenshot) {
  QUILLBOX_REQUIRE_SERVER();
  OpenVaultWindow w(QSize(1280, 720), Brightness::dark);
  GuardedAction guarded;
  GateRun run;
  run.start(w.window.get(),
            withMasterPassword(w.navigator, guarded.action(),
                               QStringLiteral("“Bank”: never ask · 2 entries"),
                               true, true));
  ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) != nullptr; }));
  w.typeMasterPassword(QStringLiteral("wrong"));
  ASSERT_TRUE(waitUntil(
      [&] { return !loosenDialog(w)->field()->errorText().isEmpty(); }));
  savePng(w.window.get(), QStringLiteral("loosen-dialog-dark-1280x720"));
  QTest::keyClick(loosenDialog(w)->field()->lineEdit(), Qt::Key_Escape);
  ASSERT_TRUE(run.ended());
}

} // namespace
} // namespace quillbox
