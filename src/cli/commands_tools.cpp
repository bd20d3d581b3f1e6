/*
 * Builds a password recipe from the command line and prints one generated password. The options
 * are checked one after another, and the first bad one ends the command with a message on stderr,
 * so stdout carries nothing but the password. The style is settled first because the meaning and
 * the range of --length depend on it.
 */
#include "cli.h"

#include "utils/password_styles.h"

namespace quillbox::cli {

namespace {

// A new password of a style; nothing of the vault is read.
QCoro::Task<int> generate(Args args, Io io) {
    GeneratorRecipe recipe;
    const QString styleName = args.has(QStringLiteral("--style"))
                                  ? args.value(QStringLiteral("--style"))
                                  : QStringLiteral("default");
    // An unknown name gives no style and is refused; only a missing --style falls back to the
    // default one.
    const std::optional<GeneratorStyle> style = generatorStyleFromName(styleName);
    if (!style) {
        io.err << "quillbox-cli: --style is default, readable or passphrase\n";
        co_return refused;
    }
    recipe.style = *style;
    if (args.has(QStringLiteral("--length"))) {
        bool ok = false;
        const int length = args.value(QStringLiteral("--length")).toInt(&ok);
        // The default style has a fixed length, so --length is refused with it even when the
        // number equals that length.
        if (recipe.style == GeneratorStyle::standard) {
            io.err << "quillbox-cli: the default style is always " << PasswordGenerator::kLength
                   << " characters long\n";
            co_return refused;
        }
        const bool readable = recipe.style == GeneratorStyle::readable;
        // The same option counts characters for the readable style and words for a passphrase; the
        // limits and the unit in the message follow that choice.
        const int low = readable ? PasswordStyles::readableMinLength : PasswordStyles::minWords;
        const int high = readable ? PasswordStyles::readableMaxLength : PasswordStyles::maxWords;
        // toInt() returns 0 for text that is not a number, so ok is tested too rather than
        // trusting the range to catch it. Both limits are themselves allowed.
        if (!ok || length < low || length > high) {
            io.err << "quillbox-cli: --length is " << low << " to " << high
                   << (readable ? " characters" : " words") << " for this style\n";
            co_return refused;
        }
        // Both fields receive the number, though it was checked against the range of the chosen
        // style alone.
        recipe.readableLength = length;
        recipe.words = length;
    }
    if (args.has(QStringLiteral("--separator"))) {
        const QString separator = args.value(QStringLiteral("--separator"));
        static const QString allowed = QStringLiteral("-_.,:;+/ ");
        // The size test matters because contains() looks for a substring: "-_" occurs in the
        // allowed text and would pass without it. An empty separator is accepted and joins the
        // words directly.
        if (separator.size() > 1 || (separator.size() == 1 && !allowed.contains(separator))) {
            io.err << "quillbox-cli: --separator is one of - _ . , : ; + / a space, or empty\n";
            co_return refused;
        }
        // Without the option the recipe keeps its own default separator, which differs from
        // passing an empty one.
        recipe.separator = separator;
    }
    recipe.capitalise = args.has(QStringLiteral("--capitalise"));
    const QStringList& words = WordList::standard();
    // Only the passphrase style is stopped by an empty word list; the other styles go on and hand
    // the empty list to the generator.
    if (recipe.style == GeneratorStyle::passphrase && words.isEmpty()) {
        io.err << "quillbox-cli: the word list is missing (run the set-up again)\n";
        co_return failed;
    }
    io.out << PasswordStyles::generate(recipe, words) << "\n";
    co_return done;
}

} // namespace

QList<CommandInfo> toolCommands() {
    return {
        {QStringLiteral("generate"),
         QStringLiteral("[--style default|readable|passphrase] [--length N] [--separator S] "
                        "[--capitalise]"),
         QStringLiteral("print a new password; nothing of the vault is read"),
         {{QStringLiteral("--style"),
           QStringLiteral("STYLE"),
           QStringLiteral("default, readable or passphrase"),
           {QStringLiteral("default"), QStringLiteral("readable"), QStringLiteral("passphrase")}},
          {QStringLiteral("--length"), QStringLiteral("N"),
           QStringLiteral("characters (readable) or words (passphrase)")},
          {QStringLiteral("--separator"), QStringLiteral("S"),
           QStringLiteral("between words: one of - _ . , : ; + / a space, or empty")},
          {QStringLiteral("--capitalise"),
           {},
           QStringLiteral("capitalise the words of a passphrase")}},
         {},
         generate}};
}

} // namespace quillbox::cli
