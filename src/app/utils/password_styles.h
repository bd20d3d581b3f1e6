#pragma once

#include "utils/password_generator.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quillbox {

// The generator's styles: the default mix, letters and digits without look-alikes, or words.
enum class GeneratorStyle { standard, readable, passphrase };

QString generatorStyleName(GeneratorStyle style); // "default", "readable", "passphrase"
std::optional<GeneratorStyle> generatorStyleFromName(const QString& name);

// What one generated password is made of.
struct GeneratorRecipe {
    GeneratorStyle style = GeneratorStyle::standard;
    int readableLength = 24; // 20 to 64
    int words = 6;           // 4 to 10
    QString separator = QStringLiteral("-");
    bool capitalise = false; // first letter of every word upper case
};

// Passwords in the other styles, from a secure random source.
class PasswordStyles {
public:
    static constexpr int readableMinLength = 20;
    static constexpr int readableMaxLength = 64;
    static constexpr int minWords = 4;
    static constexpr int maxWords = 10;

    // Upper case, lower case and digits that cannot be mistaken for one another (no I l 1 i,
    // O o 0 Q D, S 5, B 8, Z 2, G 6).
    static const QStringList& readableGroups();
    // `length` (clamped to 20–64) characters of the readable alphabet, every group present.
    static QString readable(int length, const PasswordGenerator::RandomBytes& random);
    // `count` (clamped to 4–10) words drawn uniformly from `words`, joined by `separator`.
    // Raises std::invalid_argument without words.
    static QString passphrase(const QStringList& words, int count, const QString& separator,
                              bool capitalise, const PasswordGenerator::RandomBytes& random);
    // A password for the recipe; the default style ignores the words.
    static QString
    generate(const GeneratorRecipe& recipe, const QStringList& words,
             const PasswordGenerator::RandomBytes& random = &PasswordGenerator::secureRandomBytes);

    // A uniform integer in [0, bound) for any positive bound, without modulo bias.
    static quint32 uniformBelow(quint32 bound, const PasswordGenerator::RandomBytes& random);
};

// The passphrase word list: the words of a list file ("11111<TAB>abacus" lines or one word a
// line) made only of lower-case letters a–z, each once, in file order.
class WordList {
public:
    static QStringList parse(const QString& text);
    // The list the set-up copied into the assets ("wordlists/eff_large_wordlist.txt"); empty
    // when it cannot be read.
    static const QStringList& standard();
    // Where it is looked for, first found wins.
    static QStringList candidatePaths();
};

} // namespace quillbox
