#include "utils/logging.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#ifdef QUILLBOX_TEST_WIDGETS
#include <QApplication>
#endif

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
#ifdef QUILLBOX_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    quillbox::installLogging();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
