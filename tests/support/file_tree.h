#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel::test {

// A temporary root folder holding the files a test puts there, as a system's files would lie under "/".
class FileTree final
{
public:
    void add(const QString& relativePath, const QByteArray& bytes)
    {
        const QString path = m_root.filePath(relativePath);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A shell script that a test runs in place of a program; returns its path.
    QString addScript(const QString& relativePath, const QByteArray& body)
    {
        add(relativePath, "#!/bin/sh\n" + body);
        const QString path = m_root.filePath(relativePath);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QString root() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
};

} // namespace vantrel::test
