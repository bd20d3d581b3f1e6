// The floor of the program's start-up: a bare Qt Widgets program showing one label in a window
// of the program's size, timed to its first frame the same way (see first_frame_probe.h).
#include "ui/core/first_frame_probe.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Quillbox"));
    label.resize(1280, 720);
    quillbox::FirstFrameProbe::install(&label);
    label.show();
    return QApplication::exec();
}
