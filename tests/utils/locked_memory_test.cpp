#include "models/errors.h"
#include "services/secret_key.h"
#include "utils/locked_memory.h"

#include <gtest/gtest.h>

using namespace quillbox;

namespace {

QByteArray countingBytes() {
    QByteArray bytes;
    for (int i = 0; i < SecretKey::kSize; ++i)
        bytes.append(char(i + 1));
    return bytes;
}

} // namespace

TEST(LockedMemoryTest, KeysKeepTheirBytesInLockedMemoryThroughMovesAndCopies) {
    SecretKey key = SecretKey::fromBytes(countingBytes());
    EXPECT_TRUE(isLocked(key.data()));
    const SecretKey twin = key.copy();
    EXPECT_TRUE(isLocked(twin.data()));
    EXPECT_NE(twin.data(), key.data());
    EXPECT_TRUE(twin.sameAs(key));

    const unsigned char* where = key.data();
    SecretKey moved = std::move(key);
    EXPECT_EQ(moved.data(), where); // the bytes stay where they are
    EXPECT_FALSE(key.isOpen());
    EXPECT_THROW(key.data(), StateError);
    EXPECT_EQ(moved.bytes(), QByteArrayView(countingBytes()));

    moved.close();
    EXPECT_FALSE(moved.isOpen());
    EXPECT_TRUE(twin.sameAs(SecretKey::fromBytes(countingBytes())));
    EXPECT_FALSE(isLocked(nullptr));
    const QByteArray plain = countingBytes();
    EXPECT_FALSE(isLocked(plain.constData()));
}

// The master password's bytes: any other encoding would derive another key.
TEST(LockedMemoryTest, Utf8OfATextIsWhatQtEncodes) {
    const QString texts[] = {
        QString(),
        QStringLiteral("A fine master password 7!"),
        QStringLiteral("Grüße aus Köln – ß"),
        QString::fromUtf8("\xF0\x9F\x94\x91 key"),    // a character beyond the BMP
        QString(QChar(0xD800)) + QStringLiteral("x"), // a lone surrogate
        QStringLiteral("x") + QChar(0xDC00),          // a lone low one at the end
        QString(QChar(0x7FF)) + QChar(0x800) + QChar(0xFFFF),
    };
    for (const QString& text : texts) {
        const LockedBytes bytes = LockedBytes::utf8Of(text);
        EXPECT_TRUE(isLocked(bytes.data()));
        EXPECT_EQ(QByteArrayView(bytes.data(), qsizetype(bytes.size())), text.toUtf8())
            << text.toStdString();
    }
}

TEST(LockedMemoryTest, WipingLeavesSharedAndLiteralTextsAlone) {
    // A text no one else holds is overwritten and emptied.
    QString alone = QString::fromLatin1("hunter2-hunter2");
    wipeText(alone);
    EXPECT_TRUE(alone.isNull());

    // A shared text is only let go: the other holder keeps it.
    QString first = QString::fromLatin1("correct horse");
    QString second = first;
    wipeText(first);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(second, QStringLiteral("correct horse"));

    // A literal lives in read-only data: writing it would crash.
    std::optional<QString> literal = QStringLiteral("battery staple");
    wipeText(literal);
    EXPECT_FALSE(literal);
    EXPECT_EQ(QStringLiteral("battery staple").size(), 14);

    QByteArray bytes("notes in UTF-8");
    const QByteArray shared = bytes;
    wipeBytes(bytes);
    EXPECT_TRUE(bytes.isNull());
    EXPECT_EQ(shared, QByteArray("notes in UTF-8"));
}
