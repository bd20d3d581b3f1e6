// Reads or writes one item of the OS secret store as Quillbox keeps it, in a process of its
// own (the Secret Service's client library ends the process whose bus goes away, so the test
// program itself never connects to it):
//   quillbox_test_key_item read KEY         prints "=VALUE", or "none"
//   quillbox_test_key_item write KEY VALUE
#include "services/keychain_secret_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <cstdio>

namespace {

QCoro::Task<int> act(QStringList args) {
    quillbox::KeychainSecretStore store;
    try {
        if (args.size() == 2 && args[0] == QStringLiteral("read")) {
            const std::optional<QString> value = co_await store.read(args[1]);
            std::puts(value ? ("=" + value->toStdString()).c_str() : "none");
            co_return 0;
        }
        if (args.size() == 3 && args[0] == QStringLiteral("write")) {
            co_await store.write(args[1], args[2]);
            co_return 0;
        }
    } catch (...) {
        std::puts("failed");
    }
    co_return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return QCoro::waitFor(act(app.arguments().mid(1)));
}
