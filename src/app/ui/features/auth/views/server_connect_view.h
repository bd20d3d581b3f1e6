#pragma once

#include "services/server_config.h"
#include "ui/features/auth/view_models/server_connect_view_model.h"

#include <QPointer>
#include <QWidget>

namespace quillbox {

class AppButton;
class AppSwitch;
class AuthProvider;
class LabeledField;
class PasswordBox;
class Route;
class TextLabel;

// The server screen: choose and test the database server, then continue (gate mode) or
// save (editing mode, opened over other screens with the current settings).
class ServerConnectView : public QWidget {
    Q_OBJECT
public:
    ServerConnectView(ServerConnectViewModel::SaveFn save, std::optional<ServerConfig> initial,
                      ServerConnectViewModel::TestFn test = {}, QWidget* parent = nullptr);
    ~ServerConnectView() override;

    // The screen for the session's server (gate mode).
    static ServerConnectView* forSession(AuthProvider& auth, QWidget* parent = nullptr);
    // Opens the screen over the context's screens as a full-screen dialog with the current
    // settings (editing mode). Null when the context has no navigator or session.
    static Route* show(QWidget* context, ServerConnectViewModel::TestFn test = {});

    ServerConnectViewModel* viewModel() const { return m_model; }
    void pasteLink();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void runTest();
    void runSave();
    QCoro::Task<> confirmAndSave();
    QWidget* buildForm();

    ServerConnectViewModel* m_model;
    LabeledField* m_hosts = nullptr;
    LabeledField* m_port = nullptr;
    LabeledField* m_database = nullptr;
    LabeledField* m_user = nullptr;
    PasswordBox* m_password = nullptr;
    AppSwitch* m_tls = nullptr;
    QWidget* m_status = nullptr;
    TextLabel* m_statusText = nullptr;
    class StatusIcon* m_statusIcon = nullptr;
    AppButton* m_trust = nullptr;
    AppButton* m_test = nullptr;
    AppButton* m_main = nullptr;
    bool m_focused = false;
};

} // namespace quillbox
