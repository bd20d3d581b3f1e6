/*
 * Turns an account's stored image text into a rounded tile, paints it, and lets the user replace
 * or remove it. Painting looks in a process-wide cache first; on a miss it starts a background job
 * and draws a fallback, and the job's end runs a callback that asks for a repaint, which then
 * finds the tile ready. Editing goes the other way: a picker gives file bytes, a worker encodes
 * them to text, and the caller's function stores that text. The cache's tables have no lock: jobs
 * get a copy of the key and leave the tables alone, and results are entered on the cache's own
 * thread.
 */
#include "ui/features/account/views/account_image.h"

#include "models/account.h"
#include "models/errors.h"
#include "models/item_template.h"
#include "ui/core/detached.h"
#include "ui/core/item_templates.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/platform_vault_files.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/vault_windows.h"
#include "ui/core/widgets/painting.h"
#include "ui/features/vault/views/vault_menu.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

namespace quillbox {

namespace {

// Smaller pictures are scaled up to this side too, so each encoded picture has the same dimensions
// whatever the source was.
constexpr int kEncodedSide = 128;

// The centred square of a picture, its side the smaller of width and height.
QImage centredSquare(const QImage& image) {
    // A 300 x 200 picture gives side 200 and is cut from x = 50, y = 0. An odd surplus is halved
    // downwards, so the extra column or row is lost at the right or bottom.
    const int side = qMin(image.width(), image.height());
    return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

QImage decodePicture(const QByteArray& bytes) {
    // No format is named, so the reader works it out from the bytes. A failed read yields a null
    // image, which the callers test for.
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Applies the orientation stored in a photo before anything is cropped. The PNG written later
    // holds pixels only as they are here, so a turn missed now would stay in the stored picture.
    reader.setAutoTransform(true);
    return reader.read();
}

QString firstLetter(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // A character outside the basic plane takes two UTF-16 units; taking one would leave half a
    // character to draw. The size check covers a lone high surrogate at the end of the name.
    const int units = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(units).toUpper();
}

} // namespace

size_t qHash(const AccountImageKey& key, size_t seed) {
    // Mixes the same four fields the defaulted operator== compares, so equal keys hash alike, as
    // the hash tables need. A field mixed in here but not compared there would break lookups.
    return qHashMulti(seed, key.text, key.pixels, key.radius, key.background);
}

// ---- the cache --------------------------------------------------------------------------

AccountImageCache& AccountImageCache::instance() {
    // Created on first use and not deleted at exit, so no static destructor can take it away while
    // other objects still refer to it.
    static AccountImageCache* cache = new AccountImageCache();
    return *cache;
}

void AccountImageCache::resetForTests() {
    AccountImageCache& cache = instance();
    // The cast holds because request() is the one place that fills this list, and it appends only
    // this watcher type.
    for (QObject* watcher : std::as_const(cache.m_watchers))
        static_cast<QFutureWatcher<QImage>*>(watcher)->waitForFinished();
    // Deleting a watcher also drops a finished signal it has not delivered yet, so finish() cannot
    // run later and put an old picture into the emptied cache. Waiters still listed are discarded
    // without being called.
    qDeleteAll(cache.m_watchers);
    cache.m_watchers.clear();
    cache.m_pending.clear();
    cache.clear();
    cache.m_jobs = 0;
}

void AccountImageCache::clear() {
    // Leaves the running jobs and their waiters alone: they enter their results afterwards.
    // Forgotten failures may be tried again.
    m_ready.clear();
    m_failed.clear();
}

std::optional<QImage> AccountImageCache::ready(const AccountImageKey& key) const {
    // Looks up in two steps, first the image text and then the full key with size, radius and
    // background. constFind() adds nothing on a miss, so a mere question never raises the number
    // of texts counted against the limit.
    const auto text = m_ready.constFind(key.text);
    if (text == m_ready.cend())
        return std::nullopt;
    const auto found = text->constFind(key);
    if (found == text->cend())
        return std::nullopt;
    return *found;
}

void AccountImageCache::request(const AccountImageKey& key, QObject* receiver,
                                std::function<void()> done) {
    // Must be read before the next line, because m_pending[key] creates the entry and the key
    // would then always look as if it were running. Neither finished nor failed pictures are
    // checked here; a caller that skips ready() and failed() has the tile made again.
    const bool running = m_pending.contains(key);
    m_pending[key].append({receiver, std::move(done)});
    if (running)
        return;
    ++m_jobs;
    auto* watcher = new QFutureWatcher<QImage>();
    m_watchers.append(watcher);
    // Connected before the future is set, so that even a job that ends at once is noticed. With
    // the cache as context object, the handler runs on the cache's thread.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key]() {
        m_watchers.removeOne(watcher);
        const QImage image = watcher->result();
        // The watcher is still emitting its signal here, so it may only be deleted once control is
        // back in the event loop.
        watcher->deleteLater();
        finish(key, image);
    });
    // The key is captured by copy, as the caller's may be gone before the job runs. A tile that
    // could not be made comes back as a null image, which finish() records as a failure.
    QFuture<QImage> future = QtConcurrent::run([key]() {
        return renderAccountImage(key.text, key.pixels, key.radius, key.background)
            .value_or(QImage());
    });
    watcher->setFuture(future);
}

void AccountImageCache::finish(const AccountImageKey& key, const QImage& image) {
    // Taken out before any callback runs, so the key no longer counts as pending, and a callback
    // that requests it again starts a new job instead of joining the ended one.
    const QList<Waiter> waiters = m_pending.take(key);
    if (image.isNull()) {
        m_failed.insert(key);
    } else {
        // Only a new text can empty the cache. With 200 texts held, the 201st clears everything
        // and is then the only one; another size or colour of a text already held is simply added.
        if (!m_ready.contains(key.text) && m_ready.size() >= maxTexts)
            clear();
        m_ready[key.text].insert(key, image);
    }
    // Runs after the result is stored, so a repaint asked for here finds it. A receiver that was
    // destroyed, or was null from the start, means the callback is skipped.
    for (const Waiter& waiter : waiters)
        if (waiter.receiver && waiter.done)
            waiter.done();
}

// ---- making pictures --------------------------------------------------------------------

std::optional<QImage> renderAccountImage(const QString& text, int pixels, int radius,
                                         QRgb background) {
    if (text.isEmpty() || pixels <= 0)
        return std::nullopt;
    // Refuses non-ASCII text before toLatin1() can replace characters it cannot hold.
    for (QChar c : text)
        if (c.unicode() > 0x7f)
            return std::nullopt;
    // Without the abort option Qt skips illegal characters and decodes the rest. With it, even a
    // line break inside the text makes the whole text fail.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QImage picture = decodePicture(*decoded);
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return std::nullopt;

    const int n = pixels;
    // This format has four bytes a pixel in a fixed order, which the corner loop below relies on
    // when it steps through a line by 4 * j.
    QImage canvas(n, n, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(QColor::fromRgba(background));
    {
        // The painter ends with this block, so it no longer works on the canvas when scanLine()
        // hands out the raw bytes.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // For n = 100 the inset is 18 and the picture fills the middle 64 x 64.
        const qreal inset = 0.18 * n;
        painter.drawImage(QRectF(inset, inset, n - 2 * inset, n - 2 * inset),
                          centredSquare(picture));
    }
    // Round corners: every pixel whose centre lies in a corner region is scaled (all four
    // premultiplied channels) by how much of it the corner's circle covers.
    const double r = std::clamp(double(radius), 0.0, n / 2.0);
    // The radius was limited to half the side, so the corner regions cannot overlap and a larger
    // value gives a full circle. Zero or a negative radius leaves the corners square.
    if (r > 0) {
        for (int i = 0; i < n; ++i) {
            const double y = i + 0.5;
            const bool top = y < r;
            const bool bottom = y > n - r;
            if (!top && !bottom)
                continue;
            uchar* line = canvas.scanLine(i);
            const double cy = top ? r : n - r;
            for (int j = 0; j < n; ++j) {
                const double x = j + 0.5;
                const bool left = x < r;
                const bool right = x > n - r;
                if (!left && !right)
                    continue;
                const double cx = left ? r : n - r;
                const double distance = std::hypot(x - cx, y - cy);
                // The half added makes coverage fall from 1 to 0 over one pixel around the arc.
                // With r = 10, the pixel at column 2, row 3 has its centre about 9.92 from the
                // circle's, so coverage is about 0.58 and a channel of 200 becomes 115; the pixel
                // at 0, 0 lies 13.4 away and becomes fully transparent.
                const double coverage = std::clamp(r - distance + 0.5, 0.0, 1.0);
                if (coverage >= 1.0)
                    continue;
                uchar* px = line + 4 * j;
                for (int k = 0; k < 4; ++k)
                    px[k] = uchar(std::lround(px[k] * coverage));
            }
        }
    }
    return canvas;
}

QString encodeAccountImage(const QByteArray& bytes) {
    const QImage picture = decodePicture(bytes);
    if (picture.isNull())
        throw FormatError(QStringLiteral("The file is not a picture"));
    // Brings indexed and other formats to one with full colour and alpha before the smooth
    // scaling.
    const QImage square = centredSquare(picture).convertToFormat(QImage::Format_ARGB32);
    const QImage scaled =
        square.scaled(kEncodedSide, kEncodedSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.save(&buffer, "PNG"))
        throw FormatError(QStringLiteral("The picture could not be stored"));
    return QString::fromLatin1(png.toBase64());
}

QString encodeAccountIcon(const QByteArray& bytes) {
    return encodeAccountImage(bytes);
}

QCoro::Task<QString> encodeAccountImageAsync(QByteArray bytes) {
    // The worker's answer: the text, or the failure's message.
    struct Encoded {
        QString text;
        std::optional<QString> failure;
    };
    // The worker owns the bytes by move. Failures are caught here and travel back as text; Error
    // comes first so that its own message() is used.
    QFuture<Encoded> work = QtConcurrent::run([bytes = std::move(bytes)]() -> Encoded {
        try {
            return Encoded{encodeAccountImage(bytes), std::nullopt};
        } catch (const Error& e) {
            return Encoded{QString(), e.message()};
        } catch (const std::exception& e) {
            return Encoded{QString(), QString::fromUtf8(e.what())};
        }
    });
    Encoded encoded = co_await work;
    // Thrown again on the awaiting side, and as FormatError whatever the type was on the worker.
    if (encoded.failure)
        throw FormatError(*encoded.failure);
    co_return std::move(encoded.text);
}

QCoro::Task<std::optional<QByteArray>> pickImageFile(QWidget* context) {
    QWidget* window = context ? context->window() : nullptr;
    QFileDialog* dialog = newFileDialog(window, QStringLiteral("Choose an image"));
    // Closing deletes the dialog, and that deletion is what ends the wait below when the user
    // cancels. Without it the coroutine would never resume after a cancel.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"),
                            QStringLiteral("All files (*)")});
    // Shared because both handlers need the promise, and because it has to outlive whichever of
    // them runs first.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> picked = promise->future();
    promise->start();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [promise, dialog](const QString& path) {
                         if (promise->future().isFinished())
                             return;
                         rememberFileDialogFolder(dialog->parentWidget(), path);
                         promise->addResult(path);
                         promise->finish();
                     });
    // After a choice the promise is already finished and this does nothing. Otherwise it finishes
    // without a result, which means nothing was picked.
    QObject::connect(dialog, &QObject::destroyed, [promise]() {
        if (!promise->future().isFinished())
            promise->finish();
    });
    dialog->open();
    co_await picked;
    // Has to come before result(), since a future finished without a result has none to give.
    if (picked.resultCount() == 0)
        co_return std::nullopt;
    QFuture<std::optional<QByteArray>> read =
        QtConcurrent::run([path = picked.result()]() -> std::optional<QByteArray> {
            // An empty optional means the file could not be opened. An empty file still gives a
            // value, with no bytes, and fails later as not being a picture.
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            return file.readAll();
        });
    const std::optional<QByteArray> bytes = co_await read;
    if (!bytes)
        throw FileError(QStringLiteral("The file cannot be read"));
    co_return bytes;
}

// ---- drawing ----------------------------------------------------------------------------

AccountImageFace AccountImageFace::of(const Account& account, const ItemTemplate& itemTemplate) {
    AccountImageFace face;
    face.image = account.icon().value_or(QString());
    face.name = account.name();
    // For login entries the template icon stays empty, and that is what makes paintAccountIcon()
    // draw the letter.
    if (itemTemplate.key != QLatin1String("login"))
        face.templateIcon = templateIconOf(itemTemplate);
    return face;
}

int accountIconRadius(int size) {
    // Size 36 gives 7.92, so 8.
    return int(std::lround(0.22 * size));
}

void paintAccountIcon(QPainter& painter, const QRectF& rect, const AccountImageFace& face,
                      qreal radius, const AppColors& colors, qreal devicePixelRatio,
                      QObject* receiver, std::function<void()> onReady) {
    bool loading = false;
    if (face.hasImage()) {
        AccountImageKey key;
        key.text = face.image;
        // The tile is made in device pixels so that it stays sharp: width 36 at a ratio of 1.5
        // gives 54, and a radius of 8 gives 12. The lower limit keeps the size positive for the
        // renderer, the upper one bounds the memory of a tile.
        key.pixels = std::clamp(int(std::ceil(rect.width() * devicePixelRatio)), 8, 1024);
        key.radius = int(std::lround(radius * devicePixelRatio));
        // The background is part of the key, so a changed theme colour leads to a new tile rather
        // than an old one on the wrong ground.
        key.background = colors.surfaceHighest.rgba();
        AccountImageCache& cache = AccountImageCache::instance();
        if (const std::optional<QImage> image = cache.ready(key)) {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(rect, *image);
            painter.restore();
            return;
        }
        // A failed key is not requested again. Otherwise each paint would start a job whose end
        // asks for the next paint, without end.
        if (!cache.failed(key)) {
            loading = true;
            cache.request(key, receiver, std::move(onReady));
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedBox(painter, rect, radius, colors.surfaceHighest);
    // The template icon also shows while a picture loads. The letter is held back then, leaving a
    // plain box, and appears only when there is no picture or it failed.
    if (!face.templateIcon.isEmpty()) {
        AppIcons::paint(painter, rect, face.templateIcon, colors.onSurfaceVariant,
                        qMax(8, int(rect.width() * 0.55)));
    } else if (!loading) {
        QFont font = AppTheme::text(TextRole::titleSmall).font();
        font.setPixelSize(qMax(6, int(std::lround(0.42 * rect.width()))));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(colors.onSurfaceVariant);
        painter.drawText(rect, Qt::AlignCenter, firstLetter(face.name));
    }
    painter.restore();
}

AccountIcon::AccountIcon(int size, std::optional<int> radius, QWidget* parent)
    : QWidget(parent), m_size(size), m_radius(radius.value_or(accountIconRadius(size))) {
    setFixedSize(size, size);
    // Lets clicks pass through to the widget beneath, such as the AccountImage that holds this
    // icon and handles the tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void AccountIcon::setAccount(const Account& account, const ItemTemplate& itemTemplate) {
    m_face = AccountImageFace::of(account, itemTemplate);
    update();
}

void AccountIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPointer<AccountIcon> self(this);
    // Each paint while the tile is being made adds one more waiter but no further job, and Qt
    // merges the repeated update() calls.
    paintAccountIcon(painter, QRectF(0, 0, m_size, m_size), m_face, m_radius, AppColors::of(this),
                     devicePixelRatioF(), this, [self]() {
                         if (self)
                             self->update();
                     });
}

// ---- editing ----------------------------------------------------------------------------

QCoro::Task<> editAccountImage(QWidget* context, bool hasImage, QPoint position,
                               std::function<QCoro::Task<>(std::optional<QString>)> setIcon,
                               ImagePicker picker) {
    // The context can be destroyed during any co_await below, so the guard is tested after each
    // one before the widget is used. The two functions are by-value parameters and live in the
    // coroutine's frame, even if the widget that passed them is gone.
    const QPointer<QWidget> guard(context);
    if (hasImage) {
        QList<VaultMenuEntry> items;
        items << VaultMenuItem{QStringLiteral("change"), QStringLiteral("Change image"),
                               Icons::edit};
        items << VaultMenuItem{QStringLiteral("remove"), QStringLiteral("Remove image"),
                               Icons::delete_};
        const std::optional<QString> choice = co_await showVaultMenu(
            context, items, QStringLiteral("Image"), VaultMenuPlace::at(position));
        if (!guard || !choice)
            co_return;
        if (*choice == QLatin1String("remove")) {
            try {
                co_await setIcon(std::nullopt);
            } catch (const Error& e) {
                if (guard)
                    showMessage(guard,
                                QStringLiteral("Could not save the image: %1").arg(e.toString()));
            } catch (const std::exception& e) {
                if (guard)
                    showMessage(guard, QStringLiteral("Could not save the image: %1")
                                           .arg(QString::fromUtf8(e.what())));
            }
            co_return;
        }
    }
    QString text;
    // A lock while the picture is picked or decoded drops it: nothing is set on a locked vault.
    const VaultWindows::Ticket ticket = VaultWindows::ticketFor(context);
    // Picking and decoding have their own try block, apart from saving, so that the message names
    // the step that failed.
    try {
        const std::optional<QByteArray> bytes = co_await picker(context);
        // A cancelled pick ends quietly, without a message.
        if (!bytes || !guard || !ticket.valid())
            co_return;
        text = co_await encodeAccountImageAsync(*bytes);
        // Tested a second time because the vault may have been locked during encoding. Nothing is
        // awaited between this test and the call of setIcon.
        if (!guard || !ticket.valid())
            co_return;
    } catch (const Error& e) {
        if (guard)
            showMessage(guard, QStringLiteral("Could not use that image: %1").arg(e.toString()));
        co_return;
    } catch (const std::exception& e) {
        if (guard)
            showMessage(
                guard,
                QStringLiteral("Could not use that image: %1").arg(QString::fromUtf8(e.what())));
        co_return;
    }
    try {
        co_await setIcon(text);
    } catch (const Error& e) {
        if (guard)
            showMessage(guard, QStringLiteral("Could not save the image: %1").arg(e.toString()));
    } catch (const std::exception& e) {
        if (guard)
            showMessage(
                guard,
                QStringLiteral("Could not save the image: %1").arg(QString::fromUtf8(e.what())));
    }
}

AccountImage::AccountImage(int size, SetIcon setIcon, ImagePicker picker, QWidget* parent)
    : Pressable(parent), m_icon(new AccountIcon(size)), m_setIcon(std::move(setIcon)),
      m_picker(std::move(picker)) {
    setObjectName(QStringLiteral("accountImage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The icon was made without a parent; the layout gives it this widget as parent, which then
    // also deletes it.
    layout->addWidget(m_icon, 0, Qt::AlignCenter);
    setExcludeChildSemantics(true);
    setFocusRingRadius(accountIconRadius(size));
    setOnTap([this]() {
        const QPoint bottomCentre = mapToGlobal(QPoint(width() / 2, height()));
        // The flag is read at the moment of the tap, so the menu matches the image shown then.
        runDetached(this, editAccountImage(this, m_hasImage, bottomCentre, m_setIcon, m_picker),
                    QStringLiteral("change the image"));
    });
    // Gives label, tooltip and face a valid state until the owner sets the real account.
    setAccount(Account(AccountFields{}), ItemTemplate::builtInOf(ItemKind::login));
}

void AccountImage::setAccount(const Account& account, const ItemTemplate& itemTemplate) {
    // An empty image text counts as no image, the same rule AccountImageFace::hasImage() follows,
    // so label and drawing agree.
    m_hasImage = account.icon() && !account.icon()->isEmpty();
    const QString label = m_hasImage ? QStringLiteral("Change image") : QStringLiteral("Set image");
    setSpokenLabel(label);
    setTip(label);
    m_icon->setAccount(account, itemTemplate);
}

FavouriteBadge::FavouriteBadge(int size, QWidget* parent) : QWidget(parent), m_size(size) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Favourite"));
    setFocusPolicy(Qt::NoFocus);
}

void FavouriteBadge::paint(QPainter& painter, const QRectF& rect, const AppColors& colors) {
    // The star's size follows the height alone, so a wider rectangle does not enlarge it.
    AppIcons::paint(painter, rect, Icons::star, colors.warning, int(rect.height()));
}

void FavouriteBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), AppColors::of(this));
}

} // namespace quillbox
