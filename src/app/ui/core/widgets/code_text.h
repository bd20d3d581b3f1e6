#pragma once

#include "ui/core/widgets/text_label.h"

namespace quillbox {

// Display size of a code: mobile (22, letter spacing 3) or large (28, letter spacing 4),
// both bold and monospaced.
enum class CodeSize { mobile, large };

// A code grouped for reading (123 456, 1234 5678), monospaced, on one line; read digit by
// digit.
class CodeText : public TextLabel {
    Q_OBJECT
public:
    explicit CodeText(const QString& code = QString(), CodeSize size = CodeSize::mobile,
                      QWidget* parent = nullptr);
    void setCode(const QString& code);
    QString code() const { return m_code; }

    // Spaces removed; 6 characters as 3 + 3, 8 as 4 + 4, anything else as given.
    static QString displayText(const QString& code);
    // Every character (spaces removed) separated by single spaces.
    static QString spokenText(const QString& code);
    static TextStyle style(CodeSize size);

private:
    QString m_code;
};

// One very large line (56, monospaced, letter spacing 8) scaled down to fit, centred. Used
// for door codes.
class BigCode : public QWidget {
    Q_OBJECT
public:
    BigCode(const QString& text, const QString& spokenLabel, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(40, 40); }
    // The font size the text is drawn at for a given width.
    qreal fittedSize(qreal width) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
};

} // namespace quillbox
