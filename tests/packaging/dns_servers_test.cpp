// The maintainer scripts' DNS keeping, run on a fixture root through DPKG_ROOT: the machine's servers are
// handed to systemd-resolved only when it took resolv.conf over and nothing else gives it servers, and a purge
// puts the machine back as it was.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QString kScript = QStringLiteral(VANTREL_SOURCE_DIR "/packaging/debian/dns-servers.sh");
const QString kDropin = u"etc/systemd/resolved.conf.d/vantrel-desktop-agent.conf"_s;
const QString kSaved = u"etc/.resolv.conf.systemd-resolved.bak"_s;
const QString kStub = u"../run/systemd/resolve/stub-resolv.conf"_s;

// A fixture root and the two tools the functions call, in a temporary folder of its own.
class Machine
{
public:
    Machine()
    {
        EXPECT_TRUE(m_dir.isValid());
        // systemctl answers "is-enabled" from the list of enabled units; nothing else is available.
        write(u"bin/systemctl"_s,
            "#!/bin/sh\nfor unit; do :; done\ngrep -qx \"$unit\" '" + path(u"enabled-units"_s).toUtf8() + "'\n");
        write(u"bin/deb-systemd-invoke"_s, "#!/bin/sh\necho \"$*\" >> '" + path(u"invoked"_s).toUtf8() + "'\n");
        for (const QString& tool : {u"bin/systemctl"_s, u"bin/deb-systemd-invoke"_s})
            QFile::setPermissions(path(tool), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write(u"enabled-units"_s, "");
    }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QString root(const QString& relative) const { return path(u"root/"_s + relative); }
    void write(const QString& relative, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray read(const QString& relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The machine as systemd-resolved's package leaves it: resolv.conf a link to the stub, the old file saved.
    void resolvedTookOver(const QByteArray& saved)
    {
        write(u"root/"_s + kSaved, saved);
        EXPECT_TRUE(QFile::link(kStub, root(u"etc/resolv.conf"_s)));
    }

    void call(const QString& function)
    {
        QProcess shell;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DPKG_ROOT"_s, path(u"root"_s));
        environment.insert(u"PATH"_s, path(u"bin"_s) + u":/usr/bin:/bin"_s);
        shell.setProcessEnvironment(environment);
        shell.start(u"/bin/sh"_s, {u"-ec"_s, u". \"$0\"; "_s + function, kScript});
        ASSERT_TRUE(shell.waitForFinished(60000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    }

private:
    QTemporaryDir m_dir;
};

TEST(DnsServers, KeepsTheSavedServersOnlyWhereNothingElseGivesTheResolverAny)
{
    const QByteArray saved = "# written by hand\nnameserver 192.0.2.1\nnameserver 127.0.0.53\noptions edns0\n"
                             "domain old.example\nnameserver 2001:db8::1\nsearch corp.example lab.example\n";
    // The machine as systemd-resolved's package leaves it (or a resolv.conf it left alone), with one more file.
    struct Case
    {
        const char* name;
        QByteArray saved;
        bool tookOver;
        QString file;
        QByteArray content;
        QByteArray dropin;
    };
    const QByteArray kept = "[Resolve]\nDNS=192.0.2.1 2001:db8::1\nDomains=corp.example lab.example\n";
    const Case cases[] = {
        {"static resolv.conf taken over", saved, true, {}, {}, kept},
        {"without search domains", "nameserver 198.51.100.7\n", true, {}, {}, "[Resolve]\nDNS=198.51.100.7\n"},
        {"NetworkManager feeds the resolver", saved, true, u"enabled-units"_s, "NetworkManager.service\n", {}},
        {"systemd-networkd feeds the resolver", saved, true, u"enabled-units"_s, "systemd-networkd.service\n", {}},
        {"the resolver's configuration names servers", saved, true, u"root/etc/systemd/resolved.conf.d/site.conf"_s,
            "[Resolve]\nDNS=10.0.0.1\n", {}},
        {"fallback servers count", saved, true, u"root/etc/systemd/resolved.conf"_s,
            "[Resolve]\n  FallbackDNS = 10.0.0.2\n", {}},
        {"resolv.conf left a plain file", saved, false, u"root/etc/resolv.conf"_s, saved, {}},
        {"the saved file names only the stub", "nameserver 127.0.0.53\nsearch corp.example\n", true, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine fixture;
        if (c.tookOver)
            fixture.resolvedTookOver(c.saved);
        if (!c.file.isEmpty())
            fixture.write(c.file, c.content);
        fixture.call(u"keep_dns_servers"_s);
        const QByteArray dropin = fixture.read(u"root/"_s + kDropin);
        if (c.dropin.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(fixture.root(kDropin))) << dropin.constData();
            continue;
        }
        // Two comment lines, then the settings.
        EXPECT_TRUE(dropin.startsWith("# ")) << dropin.constData();
        EXPECT_TRUE(dropin.endsWith(c.dropin)) << dropin.constData();
        EXPECT_EQ(dropin.count('\n'), c.dropin.count('\n') + 2);
        // Under DPKG_ROOT no service is touched.
        EXPECT_FALSE(QFileInfo::exists(fixture.path(u"invoked"_s)));
    }
}

TEST(DnsServers, KeepsAnExistingDropinAsItIs)
{
    Machine machine;
    machine.resolvedTookOver("nameserver 192.0.2.1\n");
    machine.write(u"root/"_s + kDropin, "[Resolve]\nDNS=203.0.113.9\n");
    machine.call(u"keep_dns_servers"_s);
    EXPECT_EQ(machine.read(u"root/"_s + kDropin), "[Resolve]\nDNS=203.0.113.9\n");
}

TEST(DnsServers, PurgePutsTheSavedResolvConfBackOnlyWhileTheSwitchStands)
{
    const QByteArray saved = "nameserver 192.0.2.1\n";
    struct Case
    {
        const char* name;
        std::function<void(Machine&)> afterInstall;
        bool restored;
    };
    const Case cases[] = {
        {"as the install left it", [](Machine&) {}, true},
        {"the administrator replaced resolv.conf since",
            [](Machine& t) {
                QFile::remove(t.root(u"etc/resolv.conf"_s));
                t.write(u"root/etc/resolv.conf"_s, "nameserver 10.9.9.9\n");
            },
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine fixture;
        fixture.resolvedTookOver(saved);
        fixture.call(u"keep_dns_servers"_s);
        ASSERT_TRUE(QFileInfo::exists(fixture.root(kDropin)));
        c.afterInstall(fixture);

        fixture.call(u"forget_dns_servers"_s);

        EXPECT_FALSE(QFileInfo::exists(fixture.root(kDropin)));
        const QFileInfo resolvConf(fixture.root(u"etc/resolv.conf"_s));
        EXPECT_EQ(resolvConf.isSymLink(), false);
        EXPECT_EQ(fixture.read(u"root/etc/resolv.conf"_s), c.restored ? saved : "nameserver 10.9.9.9\n");
        EXPECT_EQ(QFileInfo::exists(fixture.root(kSaved)), !c.restored);
    }
}

// A machine whose servers were not kept (a network manager feeds the resolver) is not touched by a purge.
TEST(DnsServers, PurgeLeavesAMachineItDidNotChangeAlone)
{
    Machine machine;
    machine.resolvedTookOver("nameserver 192.0.2.1\n");
    machine.write(u"enabled-units"_s, "NetworkManager.service\n");
    machine.call(u"keep_dns_servers"_s);
    machine.call(u"forget_dns_servers"_s);
    EXPECT_TRUE(QFileInfo(machine.root(u"etc/resolv.conf"_s)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(machine.root(kSaved)));
}

} // namespace
