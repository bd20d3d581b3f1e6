// Entry images: the picked picture's encoding, the shared picture cache, the rounded tile and
// the fallback for texts that are not pictures.
#include "ui_test_support.h"

#include "models/account.h"
#include "models/errors.h"
#include "models/item_template.h"
#include "support/run_task.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/vault_windows.h"
#include "ui/features/account/views/account_image.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QPainter>
#include <QThreadPool>

namespace quillbox {
namespace {

using namespace quillbox::test;

// The buffer writes into bytes through a pointer, so bytes is declared first and outlives it. The
// PNG is built wholly in memory.
QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// 300 x 200: a red band left, green in the centred 200 x 200 square, blue band right.
QImage banded() {
    // A QImage made from a size starts with undefined pixels. The three bands are 50 + 200 + 50 =
    // 300 wide, so together they paint every one of them.
    QImage image(300, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 50, 200, Qt::red);
    painter.fillRect(50, 0, 200, 200, Qt::green);
    painter.fillRect(250, 0, 50, 200, Qt::blue);
    return image;
}

// Gives a stored image text: base64 of a 64 x 64 PNG in one colour. Different colours give
// different texts, which the cache tests use as separate keys.
QString imageText(QColor color) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(color);
    return QString::fromLatin1(pngOf(image).toBase64());
}

// The name doubles as the id, so two accounts can have different ids and still share one image
// text.
Account withImage(const QString& name, std::optional<QString> icon) {
    return Account({.id = name, .name = name, .icon = std::move(icon)});
}

// The cache is one shared instance, and tests compare absolute counts such as jobsStarted() == 1.
// Resetting it on both sides keeps one test's pictures and counts out of the next.
class AccountImageTest : public ::testing::Test {
protected:
    void SetUp() override { AccountImageCache::resetForTests(); }
    void TearDown() override { AccountImageCache::resetForTests(); }
};

TEST_F(AccountImageTest, PickedPictureBecomesTheCentredSquareAs128PixelPng) {
    const QString text = encodeAccountImage(pngOf(banded()));
    // The strict option makes a single character outside base64 fail the decoding. The default
    // would skip such characters and hide a malformed text.
    const auto bytes =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes.decoded.startsWith("\x89PNG"));
    const QImage decoded = QImage::fromData(*bytes, "PNG");
    ASSERT_EQ(decoded.size(), QSize(128, 128));
    // Corners and side midpoints are where a wrong crop shows first. Squeezing all 300 columns
    // into 128 would leave about 21 red ones at the left, so (0, 0) would not be green.
    for (const QPoint p : {QPoint(0, 0), QPoint(127, 127), QPoint(0, 64), QPoint(127, 64)})
        EXPECT_EQ(decoded.pixelColor(p).rgb(), QColor(Qt::green).rgb()) << p.x() << "," << p.y();
    // Both encoders must give the same text for the same bytes, character for character.
    EXPECT_EQ(encodeAccountIcon(pngOf(banded())), text);
}

TEST_F(AccountImageTest, BytesThatAreNoPictureAreRefused) {
    EXPECT_THROW(encodeAccountImage(QByteArray("not a picture at all")), FormatError);
    EXPECT_THROW(encodeAccountImage(QByteArray()), FormatError);
}

TEST_F(AccountImageTest, TwoRowsWithTheSameImageAtTheSameSizeDecodeItOnce) {
    const QString text = imageText(Qt::darkCyan);
    auto window = themedWindow(Brightness::light, QSize(200, 100));
    // The icons are created without a parent. Adding them to the window's layout makes the window
    // their owner.
    auto* row = new QHBoxLayout(window.get());
    auto* first = new AccountIcon(36);
    auto* second = new AccountIcon(36);
    first->setAccount(withImage("a", text), ItemTemplate::builtInOf(ItemKind::login));
    second->setAccount(withImage("b", text), ItemTemplate::builtInOf(ItemKind::login));
    row->addWidget(first);
    row->addWidget(second);
    window->show();
    settle();
    ASSERT_TRUE(waitUntil([&] { return AccountImageCache::instance().readyTexts() == 1; }));
    // Settling and repainting once the picture is ready gives both rows another chance to ask for
    // it. The job count must still be 1 afterwards.
    settle();
    first->repaint();
    second->repaint();
    EXPECT_EQ(AccountImageCache::instance().jobsStarted(), 1);

    // What the rows show is the picture, not the fallback letter.
    const QImage shown = first->grab().toImage();
    // The centre is taken from the grabbed image rather than from the 36 passed in, since a grab
    // is larger on a scaled display.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2).rgb(),
              QColor(Qt::darkCyan).rgb());
}

TEST_F(AccountImageTest, TileHasTheBackgroundInsetAndTransparentRoundCorners) {
    const QRgb background = qRgb(200, 200, 200);
    // With side 100 and inset 18 the picture covers about 18 to 82 on both axes, so (50, 50) is
    // picture and (50, 8) is background.
    const std::optional<QImage> tile = renderAccountImage(imageText(Qt::red), 100, 22, background);
    ASSERT_TRUE(tile);
    ASSERT_EQ(tile->size(), QSize(100, 100));
    EXPECT_EQ(tile->pixelColor(50, 50).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(tile->pixelColor(50, 8).rgb(), QColor(background).rgb()); // inside the 18 inset
    EXPECT_EQ(tile->pixelColor(0, 0).alpha(), 0);                       // outside the corner
    EXPECT_EQ(tile->pixelColor(99, 99).alpha(), 0);
    EXPECT_EQ(tile->pixelColor(50, 0).alpha(), 255); // edges between the corners stay
    // The corner circle has its centre at (22, 22) and radius 22. The middle of pixel (6, 6) lies
    // 15.5 away on each axis, about 21.9 in all, so the arc cuts through it and smoothing leaves a
    // partial alpha.
    const int edge = tile->pixelColor(6, 6).alpha(); // on the arc: partly covered
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
}

TEST_F(AccountImageTest, TextsThatAreNoPictureShowTheFallbackTile) {
    // This one is valid base64 whose bytes are no picture, so it gets past the text decoding and
    // has to fail at the image step. The other texts are not proper base64 at all.
    const QString notPng = QString::fromLatin1(QByteArray("hello, not a picture").toBase64());
    for (const QString& text : {QStringLiteral("%%% not base64 %%%"), notPng, QStringLiteral("ÄÖÜ"),
                                QStringLiteral("=")}) {
        EXPECT_FALSE(renderAccountImage(text, 64, 14, 0xffcccccc)) << text.toStdString();
        auto window = themedWindow(Brightness::dark, QSize(60, 60));
        auto* icon = new AccountIcon(44, std::nullopt, window.get());
        icon->setAccount(withImage("Zed", text), ItemTemplate::builtInOf(ItemKind::login));
        window->show();
        ASSERT_TRUE(waitUntil([&] {
            // The key must equal the one the icon asks for: same text, side, radius and the dark
            // theme's background. A change to the window's brightness or the icon's size has to be
            // repeated here, or the wait runs out.
            return AccountImageCache::instance().failed(
                {text, 44, accountIconRadius(44), AppColors::dark().surfaceHighest.rgba()});
        })) << text.toStdString();
        icon->repaint();
        EXPECT_FALSE(icon->grab().toImage().isNull());
    }
}

TEST_F(AccountImageTest, CacheIsEmptiedPastTwoHundredImageTexts) {
    AccountImageCache& cache = AccountImageCache::instance();
    QList<QString> texts;
    // One text more than the limit. Hue repeats every 360 steps and value every 100, so a pair
    // first recurs at i = 1800. Equal texts would share a job and keep jobsStarted() below
    // texts.size().
    for (int i = 0; i < AccountImageCache::maxTexts + 1; ++i)
        texts << imageText(QColor::fromHsv(i % 360, 200, 150 + i % 100));
    for (const QString& text : texts)
        cache.request({text, 16, 4, 0xff000000}, &cache, [] {});
    ASSERT_TRUE(waitUntil([&] {
        // The count shows that every text got its job, and the loop, run only once the count
        // matches, shows that none is still under way.
        return cache.jobsStarted() == texts.size() && [&] {
            for (const QString& t : texts)
                if (cache.pending({t, 16, 4, 0xff000000}))
                    return false;
            return true;
        }();
    }));
    // Only bounds are checked: the limit holds, and emptying must not leave the cache with
    // nothing.
    EXPECT_LE(cache.readyTexts(), AccountImageCache::maxTexts);
    EXPECT_GE(cache.readyTexts(), 1);
}

// A tap on the image of an entry with a picture offers "Change image"; a file that is no
// picture gives the message, and nothing is saved.
TEST_F(AccountImageTest, PickedFileThatIsNoPictureIsReported) {
    auto window = themedWindow(Brightness::light, QSize(400, 600));
    auto* navigator = new Navigator(nullptr, window.get());
    auto* home = new QWidget();
    navigator->setHome(home);
    navigator->resize(400, 600);
    int saves = 0;
    auto* image = new AccountImage(
        56,
        [&saves](std::optional<QString>) -> QCoro::Task<> {
            ++saves;
            co_return;
        },
        [](QWidget*) -> QCoro::Task<std::optional<QByteArray>> {
            // The picker does return bytes, so the flow goes on to the encoding and fails there.
            co_return QByteArray("%PDF-1.4 not a picture");
        },
        home);
    image->setAccount(withImage("Bank", std::nullopt), ItemTemplate::builtInOf(ItemKind::login));
    window->show();
    settle();
    EXPECT_EQ(image->spokenLabel(), QStringLiteral("Set image"));
    click(image);
    ASSERT_TRUE(waitUntil([&] { return !navigator->messageHost()->currentText().isEmpty(); }));
    // Only the opening words are fixed; the reason after the colon may vary.
    EXPECT_TRUE(navigator->messageHost()->currentText().startsWith(
        QStringLiteral("Could not use that image: ")));
    // Checked after the message has appeared, when the failed pick has run its course.
    EXPECT_EQ(saves, 0);
}

// A large photo is decoded and scaled on a worker: the tap returns before the picture is set,
// and it arrives afterwards. A lock while it is decoded drops it; nothing is set then.
TEST_F(AccountImageTest, APickedPhotoIsDecodedOffTheWindowAndALockMeanwhileDropsIt) {
    QImage photo(3000, 2000, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    const QByteArray bytes = pngOf(photo);
    for (const bool lockMeanwhile : {false, true}) {
        SCOPED_TRACE(lockMeanwhile ? "locked while decoding" : "left open");
        auto window = themedWindow(Brightness::light, QSize(400, 600));
        auto* navigator = new Navigator(nullptr, window.get());
        auto* home = new QWidget();
        navigator->setHome(home);
        navigator->resize(400, 600);
        // The outer optional tells whether the save callback ran, the inner one is the value it
        // was given. A call with no picture therefore still counts as a save.
        std::optional<std::optional<QString>> saved; // none: nothing set yet
        auto* image = new AccountImage(
            56,
            [&saved](std::optional<QString> text) -> QCoro::Task<> {
                saved = std::move(text);
                co_return;
            },
            [bytes](QWidget*) -> QCoro::Task<std::optional<QByteArray>> { co_return bytes; }, home);
        image->setAccount(withImage("Bank", std::nullopt),
                          ItemTemplate::builtInOf(ItemKind::login));
        window->show();
        settle();
        click(image);
        // Read straight after the click, with no settling between. Decoding inside the tap would
        // already have filled saved.
        EXPECT_FALSE(saved.has_value()) << "the tap waited for the decoding";
        if (lockMeanwhile) {
            VaultWindows::of(window.get())->closeAll();
            // Waiting for the pool and then settling lets a finished result reach the window's
            // thread. Without both, the checks below could pass merely because the picture had not
            // arrived yet.
            QThreadPool::globalInstance()->waitForDone();
            settle(6);
            EXPECT_FALSE(saved.has_value()) << "a picture was set on a locked vault";
            // The drop is silent too. The navigator is still read here, so closeAll() must leave
            // it alive.
            EXPECT_TRUE(navigator->messageHost()->currentText().isEmpty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
            // Guards the value() call below, which throws when the callback was given no picture.
            ASSERT_TRUE(saved->has_value());
            QImage stored;
            ASSERT_TRUE(stored.loadFromData(QByteArray::fromBase64(saved->value().toLatin1())));
            EXPECT_EQ(stored.size(), QSize(128, 128));
        }
    }
}

} // namespace
} // namespace quillbox
