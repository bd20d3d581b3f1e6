/*
 * Builds passwords in the readable and passphrase styles and loads the word list the passphrases
 * draw from. PasswordStyles::generate picks the method by the recipe's style and hands the
 * standard style to PasswordGenerator. Both styles here turn random bytes into choices through
 * uniformBelow, so the source passed in decides the result. generate does not load words itself:
 * the caller supplies them, for instance from WordList::standard, which reads and parses a file
 * once and keeps the result.
 */
#include "utils/password_styles.h"
#include "utils/asset_paths.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace quillbox {

// The return after the switch serves values outside the enumeration. Note that `standard` is named
// "default".
QString generatorStyleName(GeneratorStyle style) {
    switch (style) {
    case GeneratorStyle::standard:
        return QStringLiteral("default");
    case GeneratorStyle::readable:
        return QStringLiteral("readable");
    case GeneratorStyle::passphrase:
        return QStringLiteral("passphrase");
    }
    return QStringLiteral("default");
}

// Compares against generatorStyleName, so both directions share one spelling. A new style must
// also join this list, or its name is not recognised. Case matters: "Readable" gives nullopt.
std::optional<GeneratorStyle> generatorStyleFromName(const QString& name) {
    for (GeneratorStyle s :
         {GeneratorStyle::standard, GeneratorStyle::readable, GeneratorStyle::passphrase})
        if (generatorStyleName(s) == name)
            return s;
    return std::nullopt;
}

// 18 upper-case letters, 23 lower-case letters and 4 digits: 45 characters, none in two groups.
const QStringList& PasswordStyles::readableGroups() {
    static const QStringList all = {
        QStringLiteral("ACEFHJKLMNPRTUVWXY"),
        QStringLiteral("abcdefghjkmnpqrstuvwxyz"),
        QStringLiteral("3479"),
    };
    return all;
}

quint32 PasswordStyles::uniformBelow(quint32 bound, const PasswordGenerator::RandomBytes& random) {
    if (bound == 0)
        throw std::invalid_argument("bound must be positive");
    // Values at or above the largest multiple of `bound` below 2^32 are drawn again.
    const quint64 range = quint64(1) << 32;
    // For bound 45 the remainder of 2^32 is 31, so the limit is 4294967265 and the top 31 values
    // are redrawn. The sum needs 64 bits, since 2^32 does not fit in a quint32.
    const quint64 limit = range - range % bound;
    for (;;) {
        unsigned char bytes[4] = {};
        random(bytes, sizeof bytes);
        const quint64 value = quint64(bytes[0]) | quint64(bytes[1]) << 8 | quint64(bytes[2]) << 16 |
                              quint64(bytes[3]) << 24;
        if (value < limit)
            return quint32(value % bound);
    }
}

// A candidate lacking a group is thrown away whole; patching in a missing character would make
// some passwords likelier than others. At length 20 about 16 in 100 candidates have no digit and
// are redrawn. The source has to vary, because the loop ends only when all groups appear.
QString PasswordStyles::readable(int length, const PasswordGenerator::RandomBytes& random) {
    length = std::clamp(length, readableMinLength, readableMaxLength);
    const QStringList& groups = readableGroups();
    const QString alphabet = groups.join(QString());
    for (;;) {
        QString candidate;
        candidate.reserve(length);
        for (int i = 0; i < length; ++i)
            candidate += alphabet[int(uniformBelow(quint32(alphabet.size()), random))];
        const bool everyGroup = std::all_of(groups.cbegin(), groups.cend(), [&](const QString& g) {
            return std::any_of(candidate.cbegin(), candidate.cend(),
                               [&g](QChar c) { return g.contains(c); });
        });
        if (everyGroup)
            return candidate;
    }
}

// Each word is drawn independently, so one may occur twice. A count of 2 is raised to 4.
QString PasswordStyles::passphrase(const QStringList& words, int count, const QString& separator,
                                   bool capitalise, const PasswordGenerator::RandomBytes& random) {
    if (words.isEmpty())
        throw std::invalid_argument("The word list is empty");
    count = std::clamp(count, minWords, maxWords);
    QStringList chosen;
    for (int i = 0; i < count; ++i) {
        QString word = words.at(int(uniformBelow(quint32(words.size()), random)));
        // `word` is a copy, so the caller's list keeps its lower-case entry.
        if (capitalise && !word.isEmpty())
            word[0] = word[0].toUpper();
        chosen << word;
    }
    return chosen.join(separator);
}

QString PasswordStyles::generate(const GeneratorRecipe& recipe, const QStringList& words,
                                 const PasswordGenerator::RandomBytes& random) {
    switch (recipe.style) {
    case GeneratorStyle::readable:
        return readable(recipe.readableLength, random);
    case GeneratorStyle::passphrase:
        return passphrase(words, recipe.words, recipe.separator, recipe.capitalise, random);
    // Leaves the switch for the shared return below, which also serves a style value outside the
    // enumeration.
    case GeneratorStyle::standard:
        break;
    }
    return PasswordGenerator::generate(random);
}

// Trimming also removes the "\r" of Windows line endings. Lines whose last field holds anything
// but a–z, such as "drop-down", are skipped. Repeats are dropped because a word listed twice would
// be drawn twice as often by passphrase.
QStringList WordList::parse(const QString& text) {
    static const QRegularExpression word(QStringLiteral("^[a-z]+$"));
    QStringList words;
    QSet<QString> seen;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // "11111<TAB>abacus": the word is the last field.
        const QString candidate = line.section(QRegularExpression(QStringLiteral("\\s+")), -1);
        if (!word.match(candidate).hasMatch() || seen.contains(candidate))
            continue;
        seen.insert(candidate);
        words << candidate;
    }
    return words;
}

// Keeps the order of assetFolderCandidates, which thereby decides which file wins.
QStringList WordList::candidatePaths() {
    QStringList candidates;
    for (const QString& folder : assetFolderCandidates())
        candidates << folder + QStringLiteral("/wordlists/eff_large_wordlist.txt");
    return candidates;
}

// The first file that opens ends the search, even if it yields no words. The outcome, an empty
// list included, is kept until the process ends, so a file added later is not noticed.
const QStringList& WordList::standard() {
    static const QStringList words = []() {
        for (const QString& path : candidatePaths()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                return parse(QString::fromUtf8(file.readAll()));
        }
        return QStringList();
    }();
    return words;
}

} // namespace quillbox
