#include "extension/link_status_report.h"
#include "platform/service_status/fake_service_status.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vantrel;

namespace {

// A daemon that runs unlinked says so once when it starts and once each time it loses its link again; the
// status line follows every change and nothing else.
TEST(LinkStatusReport, SaysOncePerChangeThatNothingIsBlockedWithoutALink)
{
    struct Case
    {
        const char* name;
        QList<bool> linked;
        QStringList logged;
        QStringList status;
    };
    const QString notLinked = LinkStatusReport::kNotLinkedText;
    const Case cases[] = {
        {"starts linked", {true, true}, {}, {""}},
        {"starts unlinked and stays so", {false, false, false}, {notLinked}, {notLinked}},
        {"linked later", {false, false, true, true}, {notLinked}, {notLinked, ""}},
        {"loses the link, links again, loses it again", {true, false, true, false}, {notLinked, notLinked},
            {"", notLinked, "", notLinked}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = std::make_shared<MemoryLogSink>();
        setLogSink(sink);
        const Logger log(QStringLiteral("dns"));
        FakeServiceStatus status;
        qsizetype next = 0;
        LinkStatusReport report([&] { return c.linked.at(next); }, status, log);
        for (next = 0; next < c.linked.size(); ++next)
            report.update();
        EXPECT_EQ(sink->messages(), c.logged);
        EXPECT_EQ(status.texts, c.status);
    }
    setLogSink(std::make_shared<MemoryLogSink>());
}

} // namespace
