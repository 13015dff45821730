#include "platform/desktop/window_compositing.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace vantrel;

namespace {

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// A virtual X server of its own, on a display number it picks.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return;
        m_server.start(program,
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("64x64x24")});
        // It writes the display's number once it takes connections.
        while (!m_server.canReadLine() && m_server.waitForReadyRead(30'000)) { }
        bool ok = false;
        const int number = m_server.readLine().trimmed().toInt(&ok);
        if (ok)
            m_name = ":" + QByteArray::number(number);
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(30'000);
    }

    const QByteArray& name() const { return m_name; }

    Connection connect(int& screen) const { return {xcb_connect(m_name.constData(), &screen), &xcb_disconnect}; }

private:
    QProcess m_server;
    QByteArray m_name;
};

// Becomes the compositing manager of `screen`: a window that owns its selection, for as long as it is
// connected.
Connection claimCompositing(const VirtualDisplay& display, int& screen)
{
    Connection manager = display.connect(screen);
    xcb_connection_t* c = manager.get();
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr), &std::free);
    xcb_set_selection_owner(c, window, atom->atom, XCB_CURRENT_TIME);
    // A round trip: the server has taken the request once it answers the next.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return manager;
}

TEST(WindowCompositing, AsksTheServerWhetherACompositingManagerOwnsTheScreensSelection)
{
    VirtualDisplay display;
    if (display.name().isEmpty())
        GTEST_SKIP() << "no Xvfb to ask";
    int screen = 0;
    const Connection agent = display.connect(screen);
    ASSERT_EQ(xcb_connection_has_error(agent.get()), 0);
    EXPECT_FALSE(compositingManagerRuns(agent.get(), screen)) << "nothing ever named the selection";

    int managerScreen = 0;
    Connection manager = claimCompositing(display, managerScreen);
    EXPECT_TRUE(compositingManagerRuns(agent.get(), screen));

    // The selection goes with its owner's connection.
    manager.reset();
    QDeadlineTimer deadline(30'000);
    while (compositingManagerRuns(agent.get(), screen) && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_FALSE(compositingManagerRuns(agent.get(), screen));
}

} // namespace
