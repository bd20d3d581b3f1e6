#pragma once

#include "ui/core/widgets/pressable.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class QPainter;

namespace quillbox {

class Account;
class AppColors;
struct ItemTemplate;

// What one finished entry picture is made for: the image text, its side and corner radius in
// device pixels, and the tile's background colour.
struct AccountImageKey {
    QString text{};
    int pixels = 0;
    int radius = 0;
    QRgb background = 0;
    bool operator==(const AccountImageKey&) const = default;
};
size_t qHash(const AccountImageKey& key, size_t seed = 0);

// The pictures of entry images for the whole process. Each key is made once, however many
// rows show it: later requests for a key being made join the running job. The finished
// pictures are dropped all at once when they belong to more than `maxTexts` image texts.
class AccountImageCache : public QObject {
    Q_OBJECT
public:
    static constexpr int maxTexts = 200;

    static AccountImageCache& instance();
    // Forgets every picture and failure (waiting for running jobs first); for tests.
    static void resetForTests();

    // The finished picture of the key, if there is one.
    std::optional<QImage> ready(const AccountImageKey& key) const;
    // The key's picture could not be made (not Base64, not a picture).
    bool failed(const AccountImageKey& key) const { return m_failed.contains(key); }
    bool pending(const AccountImageKey& key) const { return m_pending.contains(key); }
    // Starts making the key's picture unless that runs already; `done` runs once it ended,
    // while `receiver` lives.
    void request(const AccountImageKey& key, QObject* receiver, std::function<void()> done);
    // How many pictures were started since the last reset.
    int jobsStarted() const { return m_jobs; }
    qsizetype readyTexts() const { return m_ready.size(); }

private:
    struct Waiter {
        QPointer<QObject> receiver;
        std::function<void()> done;
    };
    void finish(const AccountImageKey& key, const QImage& image);
    void clear();

    QHash<QString, QHash<AccountImageKey, QImage>> m_ready; // by image text
    QHash<AccountImageKey, QList<Waiter>> m_pending;
    QSet<AccountImageKey> m_failed;
    QList<QObject*> m_watchers;
    int m_jobs = 0;
};

// The picture of an entry image: the image's centred square drawn into the middle of an n x n
// tile of the background colour (inset by 0.18 n), with anti-aliased round corners of radius
// r. None when the text is not Base64 or not a picture.
std::optional<QImage> renderAccountImage(const QString& text, int pixels, int radius,
                                         QRgb background);

// The image text of a picked picture: its centred square scaled to 128 x 128 with smooth
// filtering, as PNG in standard Base64. Raises FormatError when the bytes are not a picture.
QString encodeAccountImage(const QByteArray& bytes);
// The same encoding, as the list's "Set image" uses it.
QString encodeAccountIcon(const QByteArray& bytes);
// The same encoding on a worker thread, so that a large photo never holds up the window;
// raises what encodeAccountImage raises.
QCoro::Task<QString> encodeAccountImageAsync(QByteArray bytes);

// Lets the user pick one image file; the file's bytes, or none when nothing was picked.
using ImagePicker = std::function<QCoro::Task<std::optional<QByteArray>>(QWidget* context)>;
// The platform's file dialog with image filters, read without blocking the window.
QCoro::Task<std::optional<QByteArray>> pickImageFile(QWidget* context);

// What an entry image is drawn from: the picture text, and for the fallback tile the entry's
// name and its template's icon (none for login entries, which show the name's first letter).
struct AccountImageFace {
    QString image{};
    QString name{};
    QString templateIcon{};

    static AccountImageFace of(const Account& account, const ItemTemplate& itemTemplate);
    bool hasImage() const { return !image.isEmpty(); }
};

// Draws an entry's image (or its fallback tile) into `rect`. When the picture is not ready yet
// the fallback shows and `onReady` runs (while `receiver` lives) once the picture is made.
void paintAccountIcon(QPainter& painter, const QRectF& rect, const AccountImageFace& face,
                      qreal radius, const AppColors& colors, qreal devicePixelRatio,
                      QObject* receiver = nullptr, std::function<void()> onReady = {});
// The default corner radius of an image of this size: 0.22 x size, rounded.
int accountIconRadius(int size);

// An entry's image at a fixed size, hidden from screen readers.
class AccountIcon : public QWidget {
    Q_OBJECT
public:
    AccountIcon(int size = 36, std::optional<int> radius = std::nullopt, QWidget* parent = nullptr);

    // What the image shows: the entry's picture text, name and template.
    void setAccount(const Account& account, const ItemTemplate& itemTemplate);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_size;
    int m_radius;
    AccountImageFace m_face;
};

// What a tap on an entry image does: with an image a small menu of "Change image" and "Remove
// image" at `position`; then a picked file is encoded and saved through `setIcon` (none
// removes the image). Failures show "Could not use that image: {error}" or "Could not save
// the image: {error}".
QCoro::Task<> editAccountImage(QWidget* context, bool hasImage, QPoint position,
                               std::function<QCoro::Task<>(std::optional<QString>)> setIcon,
                               ImagePicker picker = pickImageFile);

// The tappable entry image of the entry screens: read and tooltipped "Change image" or "Set
// image"; a tap edits the image at the control's bottom centre.
class AccountImage : public Pressable {
    Q_OBJECT
public:
    using SetIcon = std::function<QCoro::Task<>(std::optional<QString>)>;

    AccountImage(int size, SetIcon setIcon, ImagePicker picker = pickImageFile,
                 QWidget* parent = nullptr);

    void setAccount(const Account& account, const ItemTemplate& itemTemplate);
    AccountIcon* icon() const { return m_icon; }

private:
    AccountIcon* m_icon;
    SetIcon m_setIcon;
    ImagePicker m_picker;
    bool m_hasImage = false;
};

// A small star read as "Favourite".
class FavouriteBadge : public QWidget {
    Q_OBJECT
public:
    explicit FavouriteBadge(int size = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(m_size, m_size); }
    // Draws the star into `rect` (rows that paint themselves).
    static void paint(QPainter& painter, const QRectF& rect, const AppColors& colors);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_size;
};

} // namespace quillbox
