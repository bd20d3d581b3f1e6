/*
 * Wraps an editor's body in a scrolling frame with a header and an optional footer, and opens it
 * as a dialog in an expanded window or as a pushed page otherwise. The header is built at the
 * first show, when the frame can look up the route that holds it and pick the matching form. The
 * close button, the back action, Escape and the dialog's dismissal lead to requestClose, which
 * asks first if there are unsaved changes. Calling close directly skips that question and hands
 * the result to the navigator.
 */
#include "ui/core/widgets/editor_frame.h"

#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/app_top_bar.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/text_label.h"
#include "ui/core/window_size.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// `header`, built after the rest of `frame`, still reads first (before `next`) and Tab
// reaches it first.
void putFirst(QWidget* frame, QWidget* header, QWidget* next) {
    // Stacking the header under its sibling also puts it earlier in the frame's list of children.
    // Both must have the same parent.
    if (next)
        header->stackUnder(next);
    QList<QWidget*> inHeader;
    QList<QWidget*> rest;
    // The focus chain is a ring that can run through the whole window, so the walk ends on
    // returning to the frame and skips widgets outside it or without a focus policy.
    for (QWidget* w = frame->nextInFocusChain(); w && w != frame; w = w->nextInFocusChain()) {
        if (!frame->isAncestorOf(w) || w->focusPolicy() == Qt::NoFocus)
            continue;
        (header->isAncestorOf(w) ? inHeader : rest).append(w);
    }
    if (inHeader.isEmpty())
        return;
    // Chains the rest behind the header's last stop, keeping the order within each group: body
    // fields A and B followed by a late Close button become Close, A, B.
    QWidget* previous = inHeader.last();
    for (QWidget* w : std::as_const(rest)) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

} // namespace

EditorFrame::EditorFrame(const QString& title, QWidget* body, QWidget* footer, QWidget* parent)
    : QWidget(parent), m_title(title) {
    setObjectName(QStringLiteral("editorFrame"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("editorBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget();
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(24, 16, 24, 16);
    if (body)
        innerLayout->addWidget(body);
    // Takes up the spare height, so a short body stays at the top of a tall frame.
    innerLayout->addStretch(1);
    scroll->setWidget(inner);
    m_body = body;
    m_layout->addWidget(scroll, 1);
    // Added outside the scroll area, so the footer stays in place while the body scrolls.
    if (footer) {
        auto* footerBox = new QWidget(this);
        auto* footerLayout = new QVBoxLayout(footerBox);
        footerLayout->setContentsMargins(24, 12, 24, 20);
        footerLayout->addWidget(footer);
        m_layout->addWidget(footerBox);
    }
}

void EditorFrame::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_headerBuilt)
        return;
    Navigator* navigator = Navigator::of(this);
    // Without a navigator or a route the frame falls back to the top bar with a back action.
    Route* route = navigator ? navigator->routeOf(this) : nullptr;
    buildHeader(route && route->kind() == Route::Kind::dialog);
}

void EditorFrame::buildHeader(bool dialog) {
    m_headerBuilt = true;
    m_dialog = dialog;
    if (dialog) {
        auto* header = new QWidget(this);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(24, 12, 12, 4);
        auto* title = new TextLabel(m_title, TextRole::title, Tone::normal, header);
        title->setHeading(true);
        title->setElide(true);
        row->addWidget(title, 1);
        // Set in the dialog form alone; setTitle relies on that to tell the two headers apart.
        m_titleLabel = title;
        auto* closeButton = new AppIconButton(
            QStringLiteral("close"), QStringLiteral("Close"), [this]() { requestClose(); }, header);
        closeButton->setObjectName(QStringLiteral("closeButton"));
        closeButton->setTip(QStringLiteral("Close"));
        row->addWidget(closeButton);
        m_header = header;
    } else {
        auto* bar = new AppTopBar(m_title, AppTopBar::Variant::back, this);
        bar->setBackLabel(m_backLabel);
        bar->setBackAction([this]() { requestClose(); });
        m_header = bar;
    }
    m_layout->insertWidget(0, m_header);
    // Index 1 is the scroll area, which the constructor put first and the header has just pushed
    // down.
    putFirst(this, m_header, m_layout->count() > 1 ? m_layout->itemAt(1)->widget() : nullptr);
}

// Before the header exists neither branch applies; the title is only stored, and buildHeader picks
// it up.
void EditorFrame::setTitle(const QString& title) {
    if (title == m_title)
        return;
    m_title = title;
    if (m_titleLabel)
        m_titleLabel->setText(title);
    else if (auto* bar = qobject_cast<AppTopBar*>(m_header.data()))
        bar->setTitle(title);
}

void EditorFrame::reveal(QWidget* widget, QWidget* focus) {
    // A widget just added is shown and placed by queued work: scroll once that has run.
    const QPointer<QWidget> target(widget);
    const QPointer<QWidget> focused(focus);
    // The frame is the timer's context, so nothing runs once it is gone. The guarded pointers
    // cover the two widgets, which may be deleted in the meantime.
    QTimer::singleShot(0, this, [this, target, focused]() {
        if (!target || !m_scroll->widget()->isAncestorOf(target))
            return;
        // Carries out pending layout requests now; otherwise the scroll would aim at the target's
        // old position.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        m_scroll->ensureWidgetVisible(target, 0, 16);
        if (focused)
            focused->setFocus(Qt::OtherFocusReason);
    });
}

// False without a navigator, or when the navigator does not pop.
bool EditorFrame::close(const QVariant& result) {
    Navigator* navigator = Navigator::of(this);
    return navigator && navigator->maybePopFrom(this, result);
}

void EditorFrame::keyPressEvent(QKeyEvent* event) {
    // Accepted here so that the key does not travel on to the parent widgets, as QWidget's own
    // handler would let it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        requestClose();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditorFrame::requestClose() {
    // One question at a time: pressing Escape again while the dialog is open does not open
    // another.
    if (m_asking)
        return;
    if (hasUnsavedChanges())
        askDiscard();
    else
        close();
}

QCoro::Task<> EditorFrame::askDiscard() {
    const QPointer<EditorFrame> self(this);
    m_asking = true;
    const bool discard = co_await showConfirmDialog(this, QStringLiteral("Discard changes?"),
                                                    m_discardMessage, QStringLiteral("Discard"));
    // The frame can be destroyed while the answer is awaited, so no member may be touched before
    // this check.
    if (!self)
        co_return;
    // Reset after a "Cancel" too, so the next attempt to close asks again.
    m_asking = false;
    if (discard)
        close();
}

Route* openEditorRoute(QWidget* context, QWidget* editor) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator) {
        // This function takes over the editor even when it cannot open it; after a null result the
        // caller must not use the pointer.
        delete editor;
        return nullptr;
    }
    if (windowSizeOf(context) == WindowSize::expanded) {
        Navigator::DialogOptions options;
        options.maxWidth = 600;
        options.maxHeight = 720;
        options.name = QStringLiteral("editor");
        const QPointer<QWidget> held(editor);
        options.onDismiss = [held]() {
            if (!held)
                return;
            // The editor may be the frame itself or a widget that contains one. Going through
            // requestClose keeps the question about unsaved changes; an editor without a frame is
            // popped directly.
            auto* frame = qobject_cast<EditorFrame*>(held.data());
            if (!frame)
                frame = held->findChild<EditorFrame*>();
            if (frame)
                frame->requestClose();
            else if (Navigator* navigator = Navigator::of(held))
                navigator->maybePopFrom(held);
        };
        return navigator->showDialog(editor, options);
    }
    return navigator->push(editor, QStringLiteral("editor"));
}

QCoro::Task<QVariant> showEditorRoute(QWidget* context, std::function<QWidget*()> builder) {
    Route* route = openEditorRoute(context, builder());
    // No route means nothing to wait for, so the answer is an invalid QVariant.
    if (!route)
        co_return QVariant();
    co_return co_await resultOf(route);
}

// The returned widget has no parent yet and must be placed by the caller. The note and the button
// become its children through the layout, so they live as long as it does.
EditorFooter makeEditorFooter(std::function<void()> onSave) {
    auto* widget = new QWidget();
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* error = new ErrorNote();
    error->setObjectName(QStringLiteral("saveError"));
    // Hidden explicitly, so that showing the footer does not reveal the note; it appears, and
    // announces its text, once it is shown itself.
    error->hide();
    layout->addWidget(error);
    auto* save = new PrimaryButton(QStringLiteral("Save"), std::move(onSave));
    save->setObjectName(QStringLiteral("saveButton"));
    save->setLeadingIcon(Icons::check);
    save->setExpand(true);
    layout->addWidget(save);
    return {widget, error, save};
}

} // namespace quillbox
