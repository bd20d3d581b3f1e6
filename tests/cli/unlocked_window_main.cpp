// The window program as the desktop starts it, which unlocks by itself once its session has
// settled, with the master password from the first line of standard input, and then prints
// "unlocked": for the tests that end the running window from outside.
#include "providers/auth_provider.h"
#include "ui/app/quillbox_app.h"
#include "ui/app/run_quillbox_app.h"
#include "utils/process_guard.h"

#include <QWidget>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

QCoro::Task<> unlock(quillbox::AuthProvider* auth) {
    std::string password;
    std::getline(std::cin, password);
    const bool unlocked = co_await auth->unlockWithPassword(QString::fromStdString(password));
    std::puts(unlocked ? "unlocked" : "refused");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    quillbox::protectProcessMemory();
    return quillbox::runQuillboxApp(argc, argv, [](QWidget& window) {
        auto& app = static_cast<quillbox::QuillboxApp&>(window);
        quillbox::AuthProvider* auth = &app.auth();
        QObject::connect(auth, &quillbox::AuthProvider::changed, &app,
                         [auth, asked = false]() mutable {
                             if (asked || auth->state() != quillbox::AuthState::locked)
                                 return;
                             asked = true;
                             QCoro::connect(unlock(auth), auth, []() {});
                         });
        return true;
    });
}
