#include "providers/auth_provider.h"
#include "utils/logging.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

// Until the app frame exists the window names the session state.
namespace {
QCoro::Task<> start(quillbox::AuthProvider* auth) {
    co_await auth->initialize();
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbox"));
    quillbox::installLogging();
    QCoro::waitFor(quillbox::SessionHooks::global().programStart.run());
    quillbox::AuthProvider auth;
    QLabel window;
    window.setMinimumSize(480, 320);
    window.setAlignment(Qt::AlignCenter);
    const auto show = [&] { window.setText(quillbox::authStateName(auth.state())); };
    QObject::connect(&auth, &quillbox::AuthProvider::changed, &window, show);
    show();
    window.show();
    QTimer::singleShot(0, &window, [&] { start(&auth); });
    return app.exec();
}
