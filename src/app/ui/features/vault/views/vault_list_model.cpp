/*
 * Turns the entries of the vault's view model into list rows and paints them. The model keeps its
 * own list of entry references and compares it by id with the view model's list on each refresh,
 * so it resets the views only when rows or their order differ. The delegate takes the entry
 * straight from this model, computes one layout per row and paints from it. Hover and copied marks
 * are stored in the delegate from outside, and row height, layout and painting share the same
 * helpers, which must stay in step.
 */
#include "ui/features/vault/views/vault_list_model.h"

#include "models/account.h"
#include "providers/vault_provider.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/code_text.h"
#include "ui/core/widgets/countdown_ring.h"
#include "ui/core/widgets/painting.h"
#include "ui/features/account/views/account_image.h"
#include "ui/features/vault/view_models/vault_list_view_model.h"

#include <QAbstractItemView>
#include <QPainter>

namespace quillbox {

namespace {

// One line for any text: control characters (line breaks, tabs, direction marks that could
// reorder the row) become spaces; the painter elides the rest.
QString oneLine(const QString& text) {
    // Replaces character by character, so the length doesn't change: a carriage return followed by
    // a line feed becomes two spaces.
    QString line = text;
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    return line;
}

// One bit per copy control, so both marks of an entry fit in one number: code and password
// together are 3.
constexpr int kCodeBit = 1;
constexpr int kPasswordBit = 2;

// Parts without a copy control give 0, so marking them as copied stores nothing and asking for
// them gives false.
int bitOf(VaultRowDelegate::Part part) {
    return part == VaultRowDelegate::Part::code       ? kCodeBit
           : part == VaultRowDelegate::Part::password ? kPasswordBit
                                                      : 0;
}

// These fonts are used for measuring in layoutOf and for drawing in paint. A different font in one
// of the two would cut texts off or leave gaps.
QFont nameFont() {
    return AppTheme::text(TextRole::titleSmall).weight(600).font();
}
QFont subtitleFont() {
    return AppTheme::text(TextRole::bodySmall).font();
}
QFont codeFont(bool compact) {
    return AppTheme::text(TextRole::code).sized(compact ? 13 : 15).font();
}

} // namespace

// ---- the model --------------------------------------------------------------------------

VaultListModel::VaultListModel(VaultListViewModel& model, QObject* parent)
    : QAbstractListModel(parent), m_model(model), m_rows(model.accounts()), m_shownKey(shownKey()) {
    // The rows were already filled by the initialiser list, so the signal matters for later
    // changes. With this object as the receiver, the connection ends when the model is destroyed.
    connect(&model, &VaultListViewModel::changed, this, &VaultListModel::refresh);
}

// Joins search text and filter into one value to compare. The control character between them keeps
// the pairs apart: "ab" with "c" would otherwise equal "a" with "bc".
QString VaultListModel::shownKey() const {
    return m_model.searchQuery() + QLatin1Char('\x1f') + m_model.filter().value();
}

// While held, rows keep their places through changes of the vault. Letting go refreshes at once,
// which brings back the view model's own order; setting the same state again does nothing.
void VaultListModel::setHeld(bool held) {
    if (held == m_held)
        return;
    m_held = held;
    if (!held)
        refresh();
}

// Merges the new list into the order now shown. With A, B, C shown and C, D, A coming in, the
// result is A, C, D: B is dropped, the known rows keep their order and the new one goes to the
// end.
QList<AccountRef> VaultListModel::inPlace(const QList<AccountRef>& next) const {
    QHash<QString, AccountRef> byId;
    byId.reserve(next.size());
    for (const AccountRef& entry : next)
        byId.insert(entry->id(), entry);
    QList<AccountRef> rows;
    rows.reserve(next.size());
    // take() removes what it finds, so afterwards byId holds just the entries that were not shown
    // before. For an id that has gone it gives a null reference, and the row is skipped.
    for (const AccountRef& shown : m_rows)
        if (const AccountRef entry = byId.take(shown->id()))
            rows << entry;
    // Walks next and not the hash, because a QHash has no dependable order.
    for (const AccountRef& entry : next)
        if (byId.contains(entry->id()))
            rows << entry;
    return rows;
}

// Picks the lightest update that is still correct. The same ids in the same order are announced as
// changed data, which leaves selection and scroll position to the views; anything else is a full
// reset.
void VaultListModel::refresh() {
    // A copy: the view model's list is made again whenever the vault changes, and the reset
    // below reaches the views, which may ask the vault for anything.
    const QString key = shownKey();
    // Holding applies only while search and filter are unchanged. A new search is a new list, so
    // it takes the view model's order even when held.
    const QList<AccountRef> next =
        m_held && key == m_shownKey ? inPlace(m_model.accounts()) : m_model.accounts();
    m_shownKey = key;
    bool same = next.size() == m_rows.size();
    // Sizes are known to be equal once the loop runs, so the same index is valid in both lists. It
    // stops at the first difference.
    for (qsizetype i = 0; same && i < next.size(); ++i)
        same = next[i]->id() == m_rows[i]->id();
    if (!same) {
        // The rows must be swapped between these two calls, since views may not rely on old
        // indexes once the reset has begun.
        beginResetModel();
        m_rows = next;
        endResetModel();
        return;
    }
    // Equal ids don't mean equal content: name, favourite or image may differ, so the references
    // are replaced and the whole range is announced. An empty list has no valid last index and
    // sends nothing.
    m_rows = next;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

// A flat list: a row has no children, so a valid parent gives 0.
int VaultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Returns null for a row outside the list, including the -1 of an invalid index; data() and the
// delegate build on that.
AccountRef VaultListModel::entryAt(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row] : nullptr;
}

// Searches from the top, and gives -1 when the entry is not among the rows now shown.
int VaultListModel::rowOf(const QString& id) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->id() == id)
            return int(i);
    return -1;
}

// The first code counts as the main one. No door, no codes and a blank code all give an empty
// text, which callers treat as "nothing to copy".
QString VaultListModel::doorCodeOf(const Account& entry) {
    if (!entry.doorCode() || entry.doorCode()->codes.isEmpty())
        return QString();
    return entry.doorCode()->codes.first().code.trimmed();
}

// Builds the sentence for screen readers and leaves out empty parts, so no stray commas arise. A
// favourite door "Garage" with the area "Level 2" reads "Garage, Level 2, door code, favourite".
QString VaultListModel::spokenLabel(const Account& entry) const {
    QStringList parts;
    if (!entry.name().isEmpty())
        parts << entry.name();
    if (entry.doorCode()) {
        const QString area = entry.doorCode()->door.trimmed();
        if (!area.isEmpty())
            parts << area;
        parts << QStringLiteral("door code");
    } else if (const auto subtitle =
                   VaultListViewModel::subtitleOf(entry, m_model.templateOf(entry))) {
        parts << *subtitle;
    }
    if (entry.isFavorite())
        parts << QStringLiteral("favourite");
    return parts.join(QStringLiteral(", "));
}

// Answers all roles from the one entry of the row. Texts are returned as stored; making them one
// line is left to the painter.
QVariant VaultListModel::data(const QModelIndex& index, int role) const {
    const AccountRef entry = entryAt(index.row());
    if (!index.isValid() || !entry)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return entry->name();
    case Qt::AccessibleTextRole:
        return spokenLabel(*entry);
    case IdRole:
        return entry->id();
    case SubtitleRole:
        if (entry->doorCode())
            return entry->doorCode()->door.trimmed();
        return VaultListViewModel::subtitleOf(*entry, m_model.templateOf(*entry))
            .value_or(QString());
    case FavouriteRole:
        return entry->isFavorite();
    case DoorRole:
        return entry->doorCode().has_value();
    case HasTotpRole:
        return !entry->doorCode() && entry->hasTotp();
    // An empty label means that the row has no password to copy. Doors and entries without a
    // password end here.
    case CopyPasswordLabelRole:
        if (entry->doorCode() || !entry->hasPassword())
            return QString();
        return QStringLiteral("Copy %1 %2")
            .arg(entry->name(), m_model.templateOf(*entry).labelOf(ItemModule::password).toLower());
    // Both roles need the code label, so they share a branch. The description joins the copy
    // actions, for example "Copy Mail password; Copy Mail code", and is empty when there are none.
    case Qt::AccessibleDescriptionRole:
    case CopyCodeLabelRole: {
        const bool code = entry->doorCode() ? !doorCodeOf(*entry).isEmpty() : entry->hasTotp();
        const QString label = code ? QStringLiteral("Copy %1 code").arg(entry->name()) : QString();
        if (role == CopyCodeLabelRole)
            return label;
        QStringList actions;
        // Calls data() again for the password label, which keeps the wording in one place. It goes
        // one level deep, as that role returns from its own branch.
        if (const QString password = data(index, CopyPasswordLabelRole).toString();
            !password.isEmpty())
            actions << password;
        if (!label.isEmpty())
            actions << label;
        return actions.join(QStringLiteral("; "));
    }
    default:
        return QVariant();
    }
}

// Adds to the names of the base class, so the standard roles stay reachable by name.
QHash<int, QByteArray> VaultListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(SubtitleRole, "subtitle");
    names.insert(FavouriteRole, "favourite");
    names.insert(DoorRole, "door");
    names.insert(HasTotpRole, "hasTotp");
    names.insert(CopyPasswordLabelRole, "copyPasswordLabel");
    names.insert(CopyCodeLabelRole, "copyCodeLabel");
    return names;
}

// ---- the delegate -----------------------------------------------------------------------

VaultRowDelegate::VaultRowDelegate(VaultListViewModel& model, bool compact, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_compact(compact) {}

// Full-size rows with a time-based code put their copy controls under the name. sizeHint and
// layoutOf both ask here; if they disagreed, the controls would fall outside the card.
bool VaultRowDelegate::twoLines(const Account& entry) const {
    return !m_compact && !entry.doorCode() && entry.hasTotp();
}

// Source of the pill's text for layout and painting alike. An empty result means that layoutOf
// makes no pill.
QString VaultRowDelegate::codeText(const Account& entry) const {
    if (entry.doorCode())
        return VaultListModel::doorCodeOf(entry);
    return m_model.codeFor(entry).value_or(QString());
}

// Gives 56 for compact rows, 64 for full ones and 64 + 44 = 108 for two lines, each plus the gap
// below the card. With another model or a row out of range, the one-line height is used.
QSize VaultRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto* model = qobject_cast<const VaultListModel*>(index.model());
    const AccountRef entry = model ? model->entryAt(index.row()) : nullptr;
    const int base = m_compact ? 56 : 64;
    const int height = entry && twoLines(*entry) ? base + 44 : base;
    return QSize(option.rect.width() > 0 ? option.rect.width() : 200, height + gap());
}

// Works out where everything in a row goes. Parts the entry doesn't have keep their null
// rectangle, and paint tests for that instead of asking the entry again.
VaultRowLayout VaultRowDelegate::layoutOf(const Account& entry, const QRect& rect) const {
    VaultRowLayout l;
    // The gap is taken off at the bottom, so the space between cards belongs to the row but not to
    // its card.
    l.card = QRectF(rect).adjusted(0, 0, 0, -gap());
    const bool second = twoLines(entry);
    const qreal top = l.card.top();
    const qreal firstHeight = m_compact ? 56 : 64;
    const int imageSize = m_compact ? 32 : 36;
    const qreal pad = m_compact ? 10 : 12;
    // Centred in the first line, not in the card, so the image stays beside the name in two-line
    // rows: (64 - 36) / 2 = 14 from the top.
    l.image =
        QRectF(l.card.left() + pad, top + (firstHeight - imageSize) / 2, imageSize, imageSize);

    // The copy controls: at the end of the row, or on a second line under the name.
    const qreal pillHeight = m_compact ? 32 : 36;
    // The free right edge of the row. It moves left as controls are placed, and the name may use
    // what remains.
    qreal end = l.card.right() - pad + 4;
    // In a two-line row the controls start at 64 - 4 = 60 and end at 96, which leaves 12 under
    // them in a card of 108.
    const qreal controlsY = second ? top + firstHeight - 4 : top + (firstHeight - pillHeight) / 2;
    const QString code = codeText(entry);
    const bool hasPassword = !entry.doorCode() && entry.hasPassword();
    if (second) {
        // The pill starts 6 left of the text column, so that with its inner margin of 10 the code
        // begins close to the line of the name.
        qreal x = l.image.right() + 12 - 6;
        if (!code.isEmpty()) {
            const QFontMetrics fm(codeFont(false));
            const qreal w = 10 + fm.horizontalAdvance(CodeText::displayText(code)) + 8 + 20 + 10;
            l.code = QRectF(x, controlsY, w, pillHeight);
            x += w + 4;
        }
        // Uses the x left by the code; without a code it takes the pill's place.
        if (hasPassword)
            l.password = QRectF(x, controlsY, pillHeight, pillHeight);
    } else {
        // On one line the order is from the right: password first, then the code beside it.
        if (hasPassword) {
            l.password = QRectF(end - pillHeight, controlsY, pillHeight, pillHeight);
            end = l.password.left() - 2;
        }
        if (!code.isEmpty()) {
            // Doors use the smaller code font even in full-size rows. paint repeats this choice
            // and the ring sizes, so they have to be changed together.
            const QFontMetrics fm(codeFont(m_compact || entry.doorCode()));
            const qreal ring = entry.doorCode() ? 18 : (m_compact ? 16 : 20);
            // A door code can be free text, so at most 24 characters count towards the width;
            // paint elides what doesn't fit.
            const qreal text = fm.horizontalAdvance(entry.doorCode() ? oneLine(code).left(24)
                                                                     : CodeText::displayText(code));
            // The pill may take up to 40 percent of the card. In a card of 300, a text of 100 with
            // a ring of 18 would need 146 and gets 120.
            const qreal w = qMin<qreal>(10 + text + 8 + ring + 10, l.card.width() / 2.5);
            l.code = QRectF(end - w, controlsY, w, pillHeight);
            end = l.code.left() - 2;
        }
    }
    const qreal textLeft = l.image.right() + 12;
    // With the controls on the second line, the name may run to the card's padding; otherwise it
    // stops short of the leftmost control.
    const qreal textRight = (second ? l.card.right() - pad : end - 6);
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics subMetrics(subtitleFont());
    const qreal nameH = nameMetrics.height();
    const qreal subH = subMetrics.height();
    // Counts the subtitle's height even when there is none, so names stand at the same height in
    // all one-line rows.
    const qreal block = nameH + 2 + subH;
    const qreal textTop = top + (firstHeight - block) / 2;
    const qreal badge = entry.isFavorite() ? 16 : 0;
    // A favourite gives up 16 + 6 = 22 of the name's width, so the badge still fits behind a
    // shortened name. In a very narrow row the width stops at 0.
    l.name = QRectF(textLeft, textTop,
                    qMax<qreal>(0, textRight - textLeft - (badge ? badge + 6 : 0)), nameH);
    l.subtitle = QRectF(textLeft, textTop + nameH + 2, qMax<qreal>(0, textRight - textLeft), subH);
    // Its x is 0 for now: the place depends on the width of the shortened name, which paint knows
    // and adds.
    if (badge)
        l.badge = QRectF(0, textTop + (nameH - badge) / 2, badge, badge);
    return l;
}

// Stores the state and nothing more; the caller has to repaint the rows concerned.
void VaultRowDelegate::setHover(const QString& id, Part part) {
    m_hoverId = id;
    m_hoverPart = part;
}

// Sets or clears one bit and leaves the other. With both set the value is 3, clearing the code
// leaves 2, and clearing the password then gives 0, which removes the id so that the table holds
// marked entries only.
void VaultRowDelegate::setCopied(const QString& id, Part part, bool copied) {
    int bits = m_copied.value(id);
    bits = copied ? (bits | bitOf(part)) : (bits & ~bitOf(part));
    if (bits)
        m_copied.insert(id, bits);
    else
        m_copied.remove(id);
}

bool VaultRowDelegate::isCopied(const QString& id, Part part) const {
    return m_copied.value(id) & bitOf(part);
}

// Paints from back to front: card, focus ring, image and texts, then the copy controls. An index
// of another model, or a row without an entry, paints nothing.
void VaultRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const auto* model = qobject_cast<const VaultListModel*>(index.model());
    const AccountRef entry = model ? model->entryAt(index.row()) : nullptr;
    if (!entry)
        return;
    const Account& e = *entry;
    const auto* widget = qobject_cast<const QAbstractItemView*>(option.widget);
    const AppColors c = AppColors::of(option.widget);
    const VaultRowLayout l = layoutOf(e, option.rect);
    const bool hovered = m_hoverId == e.id();
    // The selection is shown in compact lists only; full-size rows ignore it.
    const bool selected = m_compact && m_model.selectedId() == e.id();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const qreal radius = m_compact ? AppTheme::radiusInput : AppTheme::radiusCard - 2;
    // Selection wins over hover. Full-size rows have a box at all times, compact rows only while
    // the pointer is on the row itself and not on one of its controls.
    if (selected) {
        paintRoundedBox(*painter, l.card, radius, c.selected(), c.selectedBorder());
    } else if (!m_compact) {
        paintRoundedBox(*painter, l.card, radius, hovered ? c.rowHover() : c.row(),
                        c.outlineVariant);
    } else if (hovered && m_hoverPart == Part::row) {
        paintRoundedBox(*painter, l.card, radius, c.rowHover());
    }
    if ((option.state & QStyle::State_HasFocus) && widget && widget->hasFocus())
        paintFocusRing(*painter, l.card, radius, c.focus);

    // Image, name, favourite badge, subtitle.
    const ItemTemplate& itemTemplate = m_model.templateOf(e);
    // The repaint callback below may outlive the view, so it holds the viewport weakly and does
    // nothing once that is gone.
    QPointer<QWidget> viewport = widget ? widget->viewport() : nullptr;
    paintAccountIcon(*painter, l.image, AccountImageFace::of(e, itemTemplate),
                     accountIconRadius(int(l.image.width())), c,
                     option.widget ? option.widget->devicePixelRatioF() : 1.0, viewport,
                     [viewport]() {
                         if (viewport)
                             viewport->update();
                     });
    const QString name = oneLine(e.name());
    // Must be set before the text is shortened, because the painter's font metrics follow its
    // current font.
    painter->setFont(nameFont());
    painter->setPen(c.onSurface);
    const QString shownName =
        painter->fontMetrics().elidedText(name, Qt::ElideRight, int(l.name.width()));
    painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownName);
    if (!l.badge.isNull()) {
        // Measures the shortened name, so the badge follows the visible text. This has to happen
        // before the subtitle's font is set.
        const qreal x = l.name.left() + painter->fontMetrics().horizontalAdvance(shownName) + 6;
        FavouriteBadge::paint(*painter, l.badge.translated(x, 0), c);
    }
    const QString subtitle = oneLine(index.data(VaultListModel::SubtitleRole).toString());
    if (!subtitle.isEmpty()) {
        painter->setFont(subtitleFont());
        painter->setPen(c.onSurfaceVariant);
        painter->drawText(
            l.subtitle, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(subtitle, Qt::ElideRight, int(l.subtitle.width())));
    }

    // The code pill: a live code with its ring, or the door's main code with a copy mark.
    if (!l.code.isNull()) {
        const bool hover = hovered && m_hoverPart == Part::code;
        paintRoundedBox(*painter, l.code, 10,
                        hover ? c.hover() : withOpacity(c.primary, c.isDark() ? 0.14 : 0.08));
        const bool copied = isCopied(e.id(), Part::code);
        // The same sizes as in layoutOf: 18 for a door, 20 in a full-size row, 16 in a compact
        // one. The door is tested first in both places.
        const qreal ring = e.doorCode() ? 18 : (!m_compact ? 20 : 16);
        const QRectF ringBox(l.code.right() - 10 - ring, l.code.center().y() - ring / 2, ring,
                             ring);
        painter->setFont(codeFont(m_compact || e.doorCode()));
        painter->setPen(c.primary);
        // For a pill that wasn't capped, this is 2 wider than the measured text, so cutting the
        // width to whole pixels doesn't shorten a code that fits.
        const QRectF textBox(l.code.left() + 10, l.code.top(), ringBox.left() - l.code.left() - 16,
                             l.code.height());
        const QString code = codeText(e);
        const QString shown = e.doorCode() ? oneLine(code) : CodeText::displayText(code);
        painter->drawText(
            textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(shown, Qt::ElideRight, int(textBox.width())));
        // While the copied mark is set, a tick drawn in a slightly larger box stands in for the
        // ring or the copy mark.
        if (copied) {
            AppIcons::paint(*painter, ringBox.adjusted(-2, -2, 2, 2), Icons::check, c.success,
                            int(ring));
        } else if (e.doorCode()) {
            AppIcons::paint(*painter, ringBox, Icons::copy, c.onSurfaceVariant, int(ring) - 2);
        } else {
            // A period below 1 is replaced by 30, so neither the remaining seconds nor the ring is
            // worked out from zero or a negative length.
            int period = e.totpPeriod() < 1 ? 30 : e.totpPeriod();
            CountdownRing::paint(*painter, ringBox, m_model.vault().getTOTPRemainingSeconds(period),
                                 period, m_compact ? 2 : 2.5, false, QString(), c);
        }
    }
    // The password itself is not drawn, just its copy mark, or a tick while it is marked as
    // copied.
    if (!l.password.isNull()) {
        if (hovered && m_hoverPart == Part::password)
            paintRoundedBox(*painter, l.password, 10, c.hover());
        const bool copied = isCopied(e.id(), Part::password);
        AppIcons::paint(*painter, l.password, copied ? Icons::check : Icons::copy,
                        copied ? c.success : c.onSurfaceVariant, m_compact ? 18 : 20);
    }
    // Pairs with the save() above. The early return for a missing entry comes before that save, so
    // the two stay balanced.
    painter->restore();
}

} // namespace quillbox
