#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace quillbox {

class VaultProvider;
class Route;

// The list of templates: the built-in ones (a changed one marked "Changed"), then the
// owner's own, each with its modules and how many entries follow it. Rows open the template
// editor; the door-code row cannot be opened. "New template" opens the editor for a new one.
class TemplatesView : public QWidget {
    Q_OBJECT
public:
    explicit TemplatesView(VaultProvider& vault, QWidget* parent = nullptr);

    // Re-reads the templates, then opens the list over the context's navigator.
    static void show(QWidget* context);
    static QCoro::Task<> open(QWidget* context);
    // Opens the template editor for a new template; once it is saved, the editor for a new
    // entry of it.
    static void showNewTemplate(QWidget* context);

    // The modules of a template as the list shows them, with its entry count.
    static QString summaryOf(const struct ItemTemplate& itemTemplate, qsizetype entries);

    void openEditor(const QString& key);
    void newTemplate();

private:
    void rebuild();

    QPointer<VaultProvider> m_vault;
    QWidget* m_body;
    QVBoxLayout* m_layout;
    QString m_key;
};

} // namespace quillbox
