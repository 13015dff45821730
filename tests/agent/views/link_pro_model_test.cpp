/*
 * Checks the pure function that turns the linking state (linked or not, a code, an error and the
 * server's origin) into what the pairing screen shows. A table covers the combinations of state,
 * and two further tests cover the spoken form of the code and the link row.
 */
#include "agent/session/platform_texts.h"
#include "agent/views/linking/link_pro_model.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

const QString kOrigin = QStringLiteral("https://app.vantrel.ai");
const QString kCode = QStringLiteral("BCDF-GHJK");
const QString kError = QStringLiteral("The code expired. Try again.");
using CodeSlot = LinkProModel::CodeSlot;

} // namespace

TEST(LinkProModel, Table)
{
    struct Case
    {
        const char* name;
        bool linked;
        std::optional<QString> code;
        std::optional<QString> error;
        CodeSlot slot;
        bool waiting;
        bool tryAgain;
        bool cancel;
    };
    // The code slot depends on the code and the error alone, even once linked. A code wins over an
    // error, so a failed code stays on show; an error without a code gives the placeholder.
    const Case cases[] = {
        {"waiting for a code", false, {}, {}, CodeSlot::gettingCode, false, false, true},
        {"code issued", false, kCode, {}, CodeSlot::code, true, false, true},
        {"failed before a code", false, {}, kError, CodeSlot::placeholder, false, true, true},
        {"failed with a code shown", false, kCode, kError, CodeSlot::code, false, true, true},
        {"linked", true, {}, {}, CodeSlot::gettingCode, false, false, false},
        {"linked with an error left over", true, kCode, kError, CodeSlot::code, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkProModel model = linkProModel({c.linked, c.code, c.error, kOrigin});
        EXPECT_EQ(model.heading, platformText(c.linked ? PlatformText::linkedHeading : PlatformText::linkHeading));
        EXPECT_EQ(model.showsSetupCard, c.linked);
        EXPECT_EQ(model.codeSlot, c.slot);
        EXPECT_EQ(model.showsWaitingLine, c.waiting);
        // Linking succeeded, so an error left in the input is dropped instead of being shown
        // beside the setup card.
        EXPECT_EQ(model.errorLine, c.linked ? std::nullopt : c.error);
        EXPECT_EQ(model.showsTryAgain, c.tryAgain);
        EXPECT_EQ(model.showsCancel, c.cancel);
    }
}

TEST(LinkProModel, CodeIsSpelledOutForAssistiveTechnology)
{
    const LinkProModel model = linkProModel({false, kCode, {}, kOrigin});
    EXPECT_EQ(model.code, kCode);
    // Every character is set apart by a space, the hyphen included, so that a screen reader spells
    // the code instead of trying to pronounce it as a word.
    EXPECT_EQ(model.codeAccessibleName, QStringLiteral("Code B C D F - G H J K"));
}

TEST(LinkProModel, LinkRowShowsTheHostAndOpensTheFullAddress)
{
    struct Case
    {
        const char* origin;
        const char* text;
        const char* page;
    };
    // The visible text leaves out the scheme for https but keeps it for http, and keeps a port in
    // both. The page to open always carries the full scheme, because the shortened text would not
    // work as a URL.
    const Case cases[] = {
        {"https://app.vantrel.ai", "app.vantrel.ai/link", "https://app.vantrel.ai/link"},
        {"https://127.0.0.1:8443", "127.0.0.1:8443/link", "https://127.0.0.1:8443/link"},
        {"http://localhost:8080", "http://localhost:8080/link", "http://localhost:8080/link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        const LinkProModel model = linkProModel({false, {}, {}, QString::fromUtf8(c.origin)});
        EXPECT_EQ(model.linkText, QString::fromUtf8(c.text));
        EXPECT_EQ(model.linkPage, QUrl(QString::fromUtf8(c.page)));
    }
}
