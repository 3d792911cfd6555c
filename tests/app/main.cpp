#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char* argv[]) {
    // Listing the tests creates the application too; it must not need a display either.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
