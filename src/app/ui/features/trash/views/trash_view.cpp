/*
 * Draws the deleted entries as a list with two actions on each row, and runs those actions. The
 * constructor sets up the frame once, listens to the model and starts its first read; after that
 * the model's notices lead to rebuild(), which draws the body for the model's state. A button
 * press goes through restore() or deleteForGood(), which look the row up among those shown and
 * start a coroutine for it. The two coroutines share m_busy, so a second action is ignored while
 * one runs, and they watch the view and its window, since either can go away while they wait.
 */
#include "ui/features/trash/views/trash_view.h"

#include "models/errors.h"
#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/settings_group.h"
#include "ui/core/widgets/text_label.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// An entry without a name still needs words in its button texts: "Restore" becomes "Restore the
// entry". The row's own title keeps the bare name.
QString spokenName(const TrashViewModel::Row& row) {
    return row.name.isEmpty() ? QStringLiteral("the entry") : row.name;
}

} // namespace

// The notice is connected before load() starts, so no change made by the read is missed, and the
// first rebuild() shows the model's starting state, loading, while the read runs.
TrashView::TrashView(VaultProvider& vault, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("trashView"));
    m_model = new TrashViewModel(vault, this);
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("trashBody"));
    m_layout = new QVBoxLayout(body);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(20);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_frame = new EditorFrame(QStringLiteral("Trash"), body, nullptr, this);
    layout->addWidget(m_frame);
    connect(m_model, &TrashViewModel::changed, this, &TrashView::rebuild);
    rebuild();
    runDetached(m_model, m_model->load(), QStringLiteral("read the trash"));
}

// The model is a child of the view and still alive here, as the base class deletes children only
// later. Disposing it first keeps a read that ends during teardown from calling rebuild() on a
// half-destroyed view.
TrashView::~TrashView() {
    m_model->dispose();
}

void TrashView::rebuild() {
    // A vault notice that changed nothing here keeps the rows (and the focus on them).
    if (m_built && m_model->state() == TrashViewModel::State::ready && m_model->rows() == m_shown)
        return;
    // Only a drawn ready list counts as built. After loading or failed this is false, so the next
    // notice redraws even when the rows are equal, for example when "The trash is empty" has to
    // replace "Reading the trash…" and both lists are empty.
    m_built = m_model->state() == TrashViewModel::State::ready;
    m_shown = m_model->rows();
    discardLayoutItems(m_layout);
    auto* note = new TextLabel(QStringLiteral("Deleted entries wait here for %1 days, then they "
                                              "are removed for good.")
                                   .arg(MySQLService::kTrashDays),
                               TextRole::bodySmall, Tone::muted);
    note->setObjectName(QStringLiteral("trashNote"));
    note->setWordWrap(true);
    m_layout->addWidget(note);
    switch (m_model->state()) {
    case TrashViewModel::State::loading: {
        auto* reading =
            new TextLabel(QStringLiteral("Reading the trash…"), TextRole::body, Tone::variant);
        reading->setObjectName(QStringLiteral("trashReading"));
        m_layout->addWidget(reading);
        break;
    }
    case TrashViewModel::State::failed: {
        auto* failed =
            new EmptyState(QStringLiteral("error_outline"),
                           QStringLiteral("The trash could not be read"), m_model->error());
        failed->setObjectName(QStringLiteral("trashFailed"));
        m_layout->addWidget(failed);
        break;
    }
    case TrashViewModel::State::ready:
        if (m_shown.isEmpty()) {
            auto* empty = new EmptyState(Icons::delete_, QStringLiteral("The trash is empty"));
            empty->setObjectName(QStringLiteral("trashEmpty"));
            m_layout->addWidget(empty);
            break;
        }
        auto* group = new SettingsGroup(
            m_shown.size() == 1 ? QStringLiteral("1 deleted entry")
                                : QStringLiteral("%1 deleted entries").arg(m_shown.size()));
        group->setObjectName(QStringLiteral("trashGroup"));
        for (const TrashViewModel::Row& row : m_shown) {
            const QString name = spokenName(row);
            auto* actions = new QWidget();
            auto* buttons = new QHBoxLayout(actions);
            buttons->setContentsMargins(0, 0, 0, 0);
            buttons->setSpacing(0);
            // The button lambdas hold a copy of the id, not the row: m_shown is replaced by a
            // later rebuild, and a reference into it would dangle.
            auto* restore = new TextAction(QStringLiteral("Restore"),
                                           [this, id = row.id]() { this->restore(id); });
            restore->setObjectName(QStringLiteral("restoreButton"));
            restore->setSpokenText(QStringLiteral("Restore %1").arg(name));
            restore->setCompact(true);
            buttons->addWidget(restore);
            auto* remove = new AppIconButton(QStringLiteral("delete_forever"),
                                             QStringLiteral("Delete %1 for good").arg(name),
                                             [this, id = row.id]() { deleteForGood(id); });
            remove->setObjectName(QStringLiteral("deleteForGoodButton"));
            remove->setTip(QStringLiteral("Delete for good"));
            remove->setColor(AppColors::of(this).error);
            buttons->addWidget(remove);
            SettingsRow::Options options;
            // An unreadable entry keeps both actions; only its subtitle grows, as in "Work ·
            // deleted 9 Mar 2026, 14:20 · does not open with the vault key".
            options.subtitle = row.unreadable
                                   ? QStringLiteral("%1 · does not open with the vault key")
                                         .arg(TrashViewModel::detailOf(row))
                                   : TrashViewModel::detailOf(row);
            options.trailing = actions;
            auto* item = new SettingsRow(row.name, options);
            item->setObjectName(QStringLiteral("trash_%1").arg(row.id));
            group->addRow(item);
        }
        m_layout->addWidget(group);
        break;
    }
    // Takes up the spare height, so a short list stays at the top.
    m_layout->addStretch(1);
    // The dialog takes the height of what it shows now (the rows came after it opened).
    updateGeometry();
}

// Asks the body directly, through the layout's parent widget, and takes the larger height. With a
// frame hint of 300 and a body of 500 the result is 500 + 104 = 604; with a body of 100 the
// frame's 300 stands, as 204 is less.
QSize TrashView::sizeHint() const {
    // The frame's scroll area keeps the body's first size hint; the rows come later.
    constexpr int kHeaderAndMargins = 104;
    const QSize frame = QWidget::sizeHint();
    return QSize(frame.width(), qMax(frame.height(), m_layout->parentWidget()->sizeHint().height() +
                                                         kHeaderAndMargins));
}

// Does nothing while another action runs or when the id is not among the shown rows. The row is
// looked up for its name, which the closing message quotes.
void TrashView::restore(const QString& id) {
    if (m_busy)
        return;
    for (const TrashViewModel::Row& row : m_shown)
        if (row.id == id)
            runDetached(this, runRestore(id, row.name), QStringLiteral("restore from the trash"));
}

void TrashView::deleteForGood(const QString& id) {
    if (m_busy)
        return;
    for (const TrashViewModel::Row& row : m_shown)
        if (row.id == id)
            runDetached(this, runDeleteForGood(id, row.name),
                        QStringLiteral("delete an entry for good"));
}

// Takes id and name by value, so they live on in the coroutine when a rebuild during the wait
// replaces the row and the button they came from.
QCoro::Task<> TrashView::runRestore(QString id, QString name) {
    const QPointer<TrashView> self(this);
    const QPointer<QWidget> window(this->window());
    m_busy = true;
    QString message;
    try {
        message = co_await m_model->restore(id)
                      ? QStringLiteral("%1 restored").arg(name)
                      : QStringLiteral("%1 is no longer in the trash").arg(name);
    } catch (const StateError&) {
        message =
            QStringLiteral("Could not restore %1: the vault holds an entry with its id").arg(name);
    } catch (...) {
        // Both values go in with one arg() call, so a name that itself contains "%2" is not taken
        // for the place of the error text.
        message = QStringLiteral("Could not restore %1: %2")
                      .arg(name, errorText(std::current_exception()));
    }
    // After the wait the view may be gone, so its members are reached only through self.
    if (self)
        self->m_busy = false;
    // The outcome is told even when the screen was closed meanwhile: the message then goes to the
    // window that held it. With both gone, it is dropped.
    if (window)
        showNarrowMessage(self ? self.data() : window.data(), message);
}

QCoro::Task<> TrashView::runDeleteForGood(QString id, QString name) {
    const QPointer<TrashView> self(this);
    const QPointer<QWidget> window(this->window());
    // Set before the question is asked, so a second press cannot open another dialog.
    m_busy = true;
    const bool yes = co_await showConfirmDialog(
        this, QStringLiteral("Delete %1 for good?").arg(name),
        QStringLiteral("It and its earlier passwords are removed now. This cannot be undone."),
        QStringLiteral("Delete for good"));
    // Without the view there is no model to ask, so the action ends here, whatever the answer was,
    // and nothing is deleted.
    if (!self)
        co_return;
    if (!yes) {
        // Leaving with the view alive has to clear m_busy, or the row actions would stay dead.
        m_busy = false;
        co_return;
    }
    QString message;
    try {
        co_await m_model->deleteForGood(id);
        message = QStringLiteral("%1 deleted for good").arg(name);
    } catch (...) {
        message = QStringLiteral("Could not delete %1: %2")
                      .arg(name, errorText(std::current_exception()));
    }
    if (self)
        self->m_busy = false;
    if (window)
        showNarrowMessage(self ? self.data() : window.data(), message);
}

// Opens nothing when the context belongs to no app or the app has no vault.
void TrashView::show(QWidget* context) {
    AppContext* app = AppContext::of(context);
    if (!app || !app->vault())
        return;
    openEditorRoute(context, new TrashView(*app->vault()));
}

} // namespace quillbox
