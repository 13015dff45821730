// Test entry for widget tests: a QApplication, so views can be built, laid out and painted offscreen.
#include "platform/logging/logger.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("VANTREL_TEST_HOST", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    vantrel::setLogSink(std::make_shared<vantrel::MemoryLogSink>());
    return RUN_ALL_TESTS();
}
