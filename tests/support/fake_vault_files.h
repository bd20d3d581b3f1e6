#pragma once

#include "services/vault_files.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

namespace quillbox::test {

// VaultFiles without dialogs: each answer is set beforehand, and what was asked is kept.
class FakeVaultFiles : public VaultFiles {
public:
    // openText: the text of `openPath` read as a real file would be (so a bad file raises),
    // else `openError` raised, else `openText` (none: the owner cancelled).
    std::optional<QString> openPath;
    std::exception_ptr openError;
    std::optional<QString> openAnswer;
    QStringList openedTypes;

    // saveText: `saveError` raised, else the text written privately to `savePath` (none: the
    // owner cancelled).
    std::optional<QString> savePath;
    std::exception_ptr saveError;
    struct Save {
        QString fileType;
        QString suggestedName;
        QString text;
    };
    QList<Save> saves;

    // While held, openText waits until release().
    void hold() {
        m_gate = std::make_shared<QPromise<void>>();
        m_gate->start();
    }
    void release() {
        if (m_gate) {
            m_gate->finish();
            m_gate.reset();
        }
    }

    QCoro::Task<std::optional<QString>> openText(QString fileType) override {
        openedTypes.append(fileType);
        if (m_gate) {
            QFuture<void> opened = m_gate->future();
            co_await opened;
        }
        if (openPath)
            co_return readUtf8File(*openPath);
        if (openError)
            std::rethrow_exception(openError);
        co_return std::optional<QString>(openAnswer);
    }

    // openFile: the file at `openPath`, else `openError` raised, else `openAnswer` as bytes
    // (none: the owner cancelled). It waits while held, as openText does.
    QCoro::Task<std::optional<ImportFile>> openFile(QString fileType) override {
        openedTypes.append(fileType);
        if (m_gate) {
            QFuture<void> opened = m_gate->future();
            co_await opened;
        }
        if (openPath)
            co_return ImportFile::atPath(*openPath);
        if (openError)
            std::rethrow_exception(openError);
        if (!openAnswer)
            co_return std::nullopt;
        co_return ImportFile::ofText(*openAnswer);
    }

    QCoro::Task<std::optional<QString>> saveText(QString fileType, QString suggestedName,
                                                 QString text) override {
        saves.append({fileType, suggestedName, text});
        if (saveError)
            std::rethrow_exception(saveError);
        if (!savePath)
            co_return std::nullopt;
        writePrivateFile(*savePath, text);
        co_return std::optional<QString>(savePath);
    }

private:
    std::shared_ptr<QPromise<void>> m_gate;
};

} // namespace quillbox::test
