// Shared entry point of the test programs: a QApplication exists for every
// test, so widget tests and QtCore-only tests run under one main.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                   : qgetenv("QT_QPA_PLATFORM"));
    // Message boxes are answered automatically unless a test scripts them.
    qputenv("VELMORA_TEST_MESSAGE_BOXES", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
