// The Windows program: a window-subsystem entry around the Qt application. It borrows the
// console it was started from (or makes one under a debugger), runs COM as a single-threaded
// apartment, hands on the command line split the Windows way in UTF-8, and gives the main
// window the system's light or dark title bar, shown with its first drawn frame.
#include "com_apartment.h"
#include "command_line.h"
#include "console.h"
#include "first_frame.h"
#include "title_bar_theme.h"

#include "ui/app/run_quillbox_app.h"
#include "utils/process_guard.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillbox;

// Re-applies the title-bar theme when Windows reports that the colour scheme may have changed.
class ColorSchemeFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (!win::isColorSchemeChange(msg->message, msg->wParam, msg->lParam))
            return false;
        // The message is broadcast to every top-level window; only Qt's own windows follow it.
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->handle() != nullptr && HWND(window->winId()) == msg->hwnd)
                win::applyTitleBarTheme(msg->hwnd);
        return false; // Qt handles the message as well
    }
};

// Lets the main window appear with its first painted frame.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget& window, HWND handle)
        : QObject(&window), m_show(handle), m_window(&window) {
        m_show.hold();
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Paint && !m_pending) {
            m_pending = true;
            // After this paint has reached the screen.
            QTimer::singleShot(0, this, [this]() {
                m_show.frameDrawn();
                if (m_window)
                    m_window->removeEventFilter(this);
            });
        }
        return false;
    }

private:
    win::FirstFrameShow m_show;
    QPointer<QWidget> m_window;
    bool m_pending = false;
};

bool prepareMainWindow(QWidget& window) {
    // Asking for the handle makes the native window, still hidden.
    const HWND handle = reinterpret_cast<HWND>(window.winId());
    if (handle == nullptr || !::IsWindow(handle))
        return false;
    win::applyTitleBarTheme(handle);
    new FirstFrameWatch(window, handle);
    return true;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    protectProcessMemory();
    win::setUpConsole();
    const win::ComApartment com;

    // Qt takes the arguments in the classic form, program name first; the rest is the command
    // line split the Windows way, in UTF-8.
    std::vector<std::string> arguments{"quillbox"};
    for (std::string& argument : win::commandLineArguments(::GetCommandLineW()))
        arguments.push_back(std::move(argument));
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = int(arguments.size());

    ColorSchemeFilter filter;
    return runQuillboxApp(argc, argv.data(), [&filter](QWidget& window) {
        // The application exists from here on; the filter outlives it.
        QCoreApplication::instance()->installNativeEventFilter(&filter);
        return prepareMainWindow(window);
    });
}
