// Test entry: one Qt application object for the process, so event loops, timers and coroutines run.
#include "platform/logging/logger.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Marks the process as a test host, so code that must not run under tests stays off.
    qputenv("VANTREL_TEST_HOST", "1");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Tests that look at log lines install their own sink; the rest keep the output quiet.
    vantrel::setLogSink(std::make_shared<vantrel::MemoryLogSink>());
    return RUN_ALL_TESTS();
}
