/*
 * Drives the real form widget with clicks, keys and scrolling, and checks what it sends, shows and
 * signals. The fixture tests bind a form to a session that talks to an emulated server; the plain
 * tests build the view directly from a catalog and state. Replies and layout arrive through the
 * event loop, so the tests spin or drain it before looking at such results, and look without
 * spinning where a change must happen at once. Tests that alter the shared view environment put it
 * back at their end, because later tests in the process use the same one.
 */
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/request_access_binding.h"
#include "agent/views/popover/request_access_view.h"
#include "agent/views/popover/rounded_panel.h"
#include "agent/views/popover/vendor_logo_cache.h"
#include "agent/views/view_environment.h"
#include "core/kit/clock.h"

#include "tests/agent/session/app_session_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

const QString kSubmitPath = QStringLiteral("/api/device/access-requests");

// Takes the place of the logo download and finishes at once without data, so these tests make no
// logo requests.
QCoro::Task<std::optional<QByteArray>> noLogo(QUrl)
{
    co_return std::nullopt;
}

// Finds a button by its current accessible name. The submit button is named after its title, so
// while it reads "Sending…" a search for "Submit request" finds nothing and returns null.
QAbstractButton* button(const QWidget& view, const QString& accessibleName)
{
    for (auto* candidate : view.findChildren<QAbstractButton*>()) {
        if (candidate->accessibleName() == accessibleName)
            return candidate;
    }
    return nullptr;
}

// A form on a session against the emulator, whose catalog holds one service.
class RequestFormTest : public test::AppSessionFixture
{
protected:
    void SetUp() override
    {
        AppSessionFixture::SetUp();
        storeLink();
        AppSession& session = makeSession(false);
        // Runs the refresh to its end, so a form opened afterwards has its service row at once and
        // submit() can click it without waiting.
        test::runTask(session.refreshCatalog());
        // A fatal failure here keeps the test body from running, so the bodies can rely on the
        // service being there.
        ASSERT_EQ(session.vendors().size(), 1);
    }

    std::unique_ptr<RequestAccessView> openForm()
    {
        // Made without a parent, so the returned pointer is the sole owner. Tests that pass a
        // window leave ownership to that window instead.
        return std::unique_ptr<RequestAccessView>(makeRequestAccessView(*m_session, nullptr, &m_logos));
    }

    // Picks the catalog's service, types a justification and presses submit.
    static void submit(RequestAccessView& form)
    {
        // The service has to be picked first: submit is disabled without one, and click() on a
        // disabled button does nothing.
        button(form, QStringLiteral("chat"))->click();
        form.findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("for a report"));
        button(form, QStringLiteral("Submit request"))->click();
    }

    // Forms hold a pointer to this cache. As a fixture member it outlives the forms, which are
    // local to the test bodies.
    VendorLogoCache m_logos {QString(), noLogo};
};

} // namespace

TEST_F(RequestFormTest, SuccessfulSubmissionReloadsTheListBeforeTheFormLeaves)
{
    auto form = openForm();
    // -1 means the form has not asked to leave. A count of 0 would mean it left before the list
    // was reloaded, so the two must stay distinct.
    qsizetype requestsWhenLeaving = -1;
    QObject::connect(
        form.get(), &RequestAccessView::closeRequested, [&] { requestsWhenLeaving = m_session->requests().size(); });

    submit(*form);
    // Checked before the event loop runs again: the click itself must set busy, or a second press
    // could send the request twice.
    EXPECT_TRUE(form->state().busy);
    EXPECT_EQ(button(*form, QStringLiteral("Sending…"))->isEnabled(), false);

    ASSERT_TRUE(test::spinUntil([&] { return requestsWhenLeaving >= 0; }));
    EXPECT_EQ(requestsWhenLeaving, 1);
    EXPECT_EQ(m_emulator.receivedCount(kSubmitPath), 2); // the submission and the reload's page
    EXPECT_EQ(m_session->requests().constFirst().hostname, QStringLiteral("chat.example"));
    // The test never touches the duration chips, so this is the code of the default choice.
    EXPECT_EQ(m_session->requests().constFirst().duration, QStringLiteral("1h"));
    EXPECT_EQ(m_session->requests().constFirst().justification, QStringLiteral("for a report"));
    EXPECT_FALSE(form->state().busy);
}

TEST_F(RequestFormTest, FailedSubmissionShowsItsTextAndKeepsTheInput)
{
    // The trailing 1 limits the fault to one reply: the first attempt fails and the second,
    // further down, gets through.
    m_emulator.injectReply(
        kSubmitPath, emulator::EmulatorReply::error(500, QStringLiteral("server_error"), QStringLiteral("Down.")), 1);
    auto form = openForm();
    QSignalSpy left(form.get(), &RequestAccessView::closeRequested);

    submit(*form);
    ASSERT_TRUE(test::spinUntil([&] { return !form->state().busy; }));
    // Has to be fatal, since the next line dereferences the optional.
    ASSERT_TRUE(form->state().error);
    EXPECT_FALSE(form->state().error->isEmpty());
    EXPECT_EQ(form->state().selected->id, QStringLiteral("chat"));
    EXPECT_EQ(form->state().justification, QStringLiteral("for a report"));
    EXPECT_EQ(form->state().duration, QStringLiteral("1h"));
    EXPECT_TRUE(form->model().submitEnabled);
    EXPECT_EQ(left.count(), 0);
    EXPECT_TRUE(m_session->requests().isEmpty());

    // The next attempt clears the error first, then succeeds.
    button(*form, QStringLiteral("Submit request"))->click();
    // Read straight after the click, without spinning, so the old error must go when the attempt
    // starts and not when its reply arrives.
    EXPECT_FALSE(form->state().error);
    ASSERT_TRUE(test::spinUntil([&] { return left.count() == 1; }));
}

// A submission that ends after its form was left must not take away the form opened since.
TEST_F(RequestFormTest, LateSubmissionLeavesOnlyItsOwnForm)
{
    // With the old form alive, its late result must not make it ask to leave again. With it
    // deleted, the submission must finish without the widget it started from.
    for (const bool oldFormDeleted : {false, true}) {
        SCOPED_TRACE(oldFormDeleted ? "old form deleted" : "old form still alive");
        // Holds the reply back long enough for Escape and the opening of the next form to happen
        // while the submission is still under way.
        m_emulator.setDelay(kSubmitPath, 300ms);
        // Taken anew on each pass, because the session keeps the request sent by the first: that
        // pass waits for more than 0, the next for more than 1.
        const qsizetype before = m_session->requests().size();
        auto old = openForm();
        QSignalSpy oldLeft(old.get(), &RequestAccessView::closeRequested);
        submit(*old);
        // Leaving is allowed while busy. The form signals at once and does not cancel the
        // submission, which is still expected to reach the list.
        QTest::keyClick(old->findChild<QLineEdit*>(), Qt::Key_Escape);
        ASSERT_EQ(oldLeft.count(), 1);
        if (oldFormDeleted)
            old.reset();

        auto current = openForm();
        QSignalSpy currentLeft(current.get(), &RequestAccessView::closeRequested);
        ASSERT_TRUE(test::spinUntil([&] { return m_session->requests().size() > before; }));
        // The condition is never true, so this runs the event loop for the full 500 ms. That gives
        // a wrong, late close signal time to arrive before the counts are checked.
        test::spinUntil([] { return false; }, 500ms);
        EXPECT_EQ(currentLeft.count(), 0);
        if (!oldFormDeleted) {
            EXPECT_EQ(oldLeft.count(), 1);
        }
        // Lifts the delay so that nothing carries over; the next pass sets its own.
        m_emulator.clearFaults();
    }
}

TEST_F(RequestFormTest, EscapeLeavesTheFormAndGoesNoFurther)
{
    for (const char* focus : {"search", "justification"}) {
        SCOPED_TRACE(focus);
        QWidget window;
        int popoverEscapes = 0;
        // Stands in for a popover that closes on Escape. If the form let the key through, this
        // shortcut would fire and the whole popover would go instead of just the form.
        auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
        QObject::connect(shortcut, &QShortcut::activated, [&] { ++popoverEscapes; });
        RequestAccessView* form = makeRequestAccessView(*m_session, &window, &m_logos);
        QSignalSpy left(form, &RequestAccessView::closeRequested);
        window.resize(400, 660);
        window.show();
        // Keyboard focus and window shortcuts need an active window; without one the zero count
        // below would prove nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The search field takes the focus by itself when the form opens.
        EXPECT_EQ(QApplication::focusWidget(), form->findChild<QLineEdit*>());

        QWidget* target = std::string_view(focus) == "search" ? static_cast<QWidget*>(form->findChild<QLineEdit*>())
                                                              : form->findChild<QPlainTextEdit*>();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_EQ(left.count(), 1);
        EXPECT_EQ(popoverEscapes, 0);
        // Leaving is once per form.
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_EQ(left.count(), 1);
    }
    EXPECT_EQ(m_emulator.receivedCount(kSubmitPath), 0);
}

TEST_F(RequestFormTest, FormGoesAwayWhileItsSearchHasFocus)
{
    // The popover outlives its forms: a closing form takes the focused search field down with it.
    QWidget window;
    RequestAccessView* form = makeRequestAccessView(*m_session, &window, &m_logos);
    window.resize(400, 660);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    form->findChild<QLineEdit*>()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), form->findChild<QLineEdit*>());
    delete form;
    // There is no value to compare. The test passes if the deletion, and the events it leaves
    // queued, run without touching the deleted field.
    test::drainEvents();
}

TEST_F(RequestFormTest, JustificationIsCutAtFiveHundredCharacters)
{
    auto form = openForm();
    form->findChild<QPlainTextEdit*>()->setPlainText(QString(600, u'x'));
    // The cut reaches both the state and the editor, so the text on screen is the text that would
    // be sent.
    EXPECT_EQ(form->state().justification, QString(500, u'x'));
    EXPECT_EQ(form->findChild<QPlainTextEdit*>()->toPlainText(), QString(500, u'x'));
}

TEST(RequestAccessView, ServiceRowsAreMadeAsTheListScrollsTowardsThem)
{
    RequestFormCatalog catalog;
    catalog.loadState = CatalogLoadState::ready;
    for (int i = 0; i < 60; ++i) {
        AiVendor vendor;
        // Padded to two digits so that order by name equals order by number. Unpadded, v9 would
        // sort after v59, and v59 would not be the last row.
        vendor.id = QStringLiteral("v%1").arg(i, 2, 10, QLatin1Char('0'));
        vendor.name = vendor.id;
        vendor.mainDomain = vendor.id + QStringLiteral(".example");
        catalog.vendors.append(vendor);
    }
    VendorLogoCache logos(QString(), noLogo);
    RequestAccessView form(catalog, {}, nullptr, &logos);
    form.resize(400, 660);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    test::drainEvents();
    const auto rows = [&form] { return form.findChildren<QAbstractButton*>(QString()).size(); };
    const qsizetype before = rows();
    // The count takes in every button of the form, not just service rows, so staying below 60
    // proves that some rows have not been made yet.
    EXPECT_LT(before, 60);

    QScrollBar* bar = form.findChild<QScrollArea*>()->verticalScrollBar();
    // Making rows can lengthen the list and move the maximum, so one jump may not reach the end.
    // The limit of 20 turns a list that never gets there into a failure instead of a hang.
    for (int i = 0; i < 20 && button(form, QStringLiteral("v59")) == nullptr; ++i) {
        bar->setValue(bar->maximum());
        test::drainEvents();
    }
    EXPECT_NE(button(form, QStringLiteral("v59")), nullptr);
    EXPECT_GT(rows(), before);
}

TEST(RequestAccessView, TheListKeepsInsideItsOutlineAndItsRetryIsABrandButton)
{
    VendorLogoCache logos(QString(), noLogo);
    RequestAccessView form(RequestFormCatalog {{}, CatalogLoadState::failed}, {}, nullptr, &logos);
    form.resize(400, 660);
    form.show();
    QSignalSpy retries(&form, &RequestAccessView::retryRequested);
    // The cast gives null both when the button is missing and when it is of another class, so the
    // next check covers the two.
    auto* retry = qobject_cast<StyledButton*>(button(form, QStringLiteral("Try again")));
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
    EXPECT_EQ(retries.count(), 1);
    // The form is to use its own styled buttons throughout; a plain QPushButton anywhere inside
    // would fail here.
    EXPECT_TRUE(form.findChildren<QPushButton*>().isEmpty());

    RequestFormCatalog catalog {{}, CatalogLoadState::ready};
    for (int i = 0; i < 30; ++i) {
        AiVendor vendor;
        vendor.id = QStringLiteral("v%1").arg(i);
        vendor.name = vendor.id;
        vendor.mainDomain = vendor.id + QStringLiteral(".example");
        catalog.vendors.append(vendor);
    }
    // Swaps the catalog in the living form, which takes the list from its failed state to rows.
    form.setCatalog(catalog);
    test::drainEvents();
    auto* scroll = form.findChild<QScrollArea*>();
    // Halfway down there are rows beyond both the upper and the lower edge of the viewport.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    test::drainEvents();
    // Rows scroll under the viewport's edges only; the viewport keeps off the panel's one-point outline.
    QWidget* panel = scroll->parentWidget();
    // Climbs to the nearest enclosing panel, however many plain widgets lie between, and ends with
    // null if there is none.
    while (panel && !qobject_cast<RoundedPanel*>(panel))
        panel = panel->parentWidget();
    ASSERT_NE(panel, nullptr);
    const QRect viewport(scroll->viewport()->mapTo(panel, QPoint(0, 0)), scroll->viewport()->size());
    // Takes one point off each side: in a panel 300 wide the viewport may cover x from 1 to 298.
    EXPECT_TRUE(panel->rect().adjusted(1, 1, -1, -1).contains(viewport)) << viewport.x() << "," << viewport.y();
}

TEST(RequestAccessView, AnErrorLineFadesInWhileTheFormMakesRoomForIt)
{
    VirtualClock clock;
    ViewEnvironment::current().setClock(&clock);
    VendorLogoCache logos(QString(), noLogo);
    {
        // The inner scope destroys the form while the virtual clock is still installed, before the
        // environment is set back.
        RequestAccessView form(RequestFormCatalog {}, {}, nullptr, &logos);
        form.resize(400, 660);
        form.show();
        // An error is shown by ending a submission with a text, so one has to be begun first.
        form.beginSubmission();
        form.endSubmission(QStringLiteral("The request could not be sent."));
        QLabel* line = nullptr;
        for (auto* label : form.findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("The request could not be sent."))
                line = label;
        }
        ASSERT_NE(line, nullptr);
        // The label's parent is what grows. Its target is the height the label needs at the slot's
        // width, since the text may wrap.
        QWidget* slot = line->parentWidget();
        const int full = line->heightForWidth(slot->width());
        clock.advance(std::chrono::milliseconds(100));
        // At 100 ms the slot must be strictly between closed and full, which rules out both a jump
        // and an animation that has not started.
        ASSERT_TRUE(test::spinUntil([&] { return slot->height() > 0 && slot->height() < full; }));
        EXPECT_NE(line->graphicsEffect(), nullptr);
        clock.advance(std::chrono::milliseconds(150));
        // 250 ms in total is past the end. The effect must be gone by then as well as the height
        // reached, so the fade does not stay on the label.
        ASSERT_TRUE(test::spinUntil([&] { return slot->height() == full && !line->graphicsEffect(); }));
    }
    ViewEnvironment::current().setClock(nullptr);
}

// A form made with its error, as it reopens after a failure: the line is measured once the form has its width.
TEST(RequestAccessView, AnErrorThatWrapsKeepsEveryLine)
{
    // Without animation the slot takes its final height at once, so draining events is enough and
    // no clock is needed.
    ViewEnvironment::current().setInstantAnimations(true);
    VendorLogoCache logos(QString(), noLogo);
    const QString error = QStringLiteral("The request could not be sent. Check your connection and try again.");
    RequestFormState state;
    state.error = error;
    RequestAccessView form(RequestFormCatalog {}, state, nullptr, &logos);
    form.resize(400, 660);
    form.show();
    test::drainEvents();
    QLabel* line = nullptr;
    for (auto* label : form.findChildren<QLabel*>()) {
        if (label->text() == error)
            line = label;
    }
    ASSERT_NE(line, nullptr);
    const QWidget* slot = line->parentWidget();
    const int full = line->heightForWidth(slot->width());
    // Guards the test itself: if the text fitted on one line, the height check below would pass
    // without saying anything about wrapping.
    EXPECT_GT(full, line->fontMetrics().lineSpacing()) << "the text wraps at the form's width";
    EXPECT_EQ(slot->height(), full);
    ViewEnvironment::current().setInstantAnimations(false);
}
