#pragma once

#include "ui/core/widgets/pressable.h"

class QMenu;

namespace quillbox {

class AuthProvider;
class OpenLimitViewModel;
class VaultProvider;

// The open limit in the shell: in the rail, an icon button (a timer, or a
// warning sign while the rules warn) that opens the open-limit menu above
// itself; in the window bar, a pill with the icon, the limit and a drop-down
// arrow that opens the menu below itself.
class OpenLimitButton : public Pressable {
    Q_OBJECT
public:
    OpenLimitButton(VaultProvider& vault, AuthProvider* auth, bool rail, QWidget* parent = nullptr);
    ~OpenLimitButton() override;

    bool isRail() const { return m_rail; }
    OpenLimitViewModel* viewModel() const { return m_model; }
    // The tooltip as it stands now.
    QString tip() const { return m_tip; }
    // Opens the menu at the button.
    QMenu* openMenu();

protected:
    QSize contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;

private:
    void refresh();
    bool m_rail;
    OpenLimitViewModel* m_model;
    QString m_tip;
};

} // namespace quillbox
