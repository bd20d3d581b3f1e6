#include "providers/auth_provider.h"
#include "ui/app/auth_provider_session.h"
#include "ui/app/font_licenses.h"
#include "ui/app/quillbox_app.h"
#include "utils/logging.h"

#include <QApplication>

namespace {
QCoro::Task<> registerLicences() {
    quillbox::registerFontLicenses();
    co_return;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbox"));
    quillbox::installLogging();
    auto& hooks = quillbox::SessionHooks::global();
    hooks.programStart.add(&registerLicences);
    QCoro::waitFor(hooks.programStart.run());

    quillbox::QuillboxApp::Options options;
    options.auth = std::make_unique<quillbox::AuthProvider>();
    options.session = std::make_unique<quillbox::AuthProviderSession>(*options.auth);
    quillbox::QuillboxApp window(std::move(options));
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
