// The build tree is laid out as an installation is: a program in its bin/,
// where the application lies, finds the kernel library in ../lib/palomir,
// reads its configuration from ../share/palomir, and finds the command-line
// helper for agents in ../libexec/palomir, where the build puts it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <map>

#include "holder_process.hpp"

namespace palomir::client {
namespace {

TEST(ProgramLayout, AProgramInTheBuildTreesBinFindsItsPartsAsInstalled) {
    palomir::testing::HolderProcess holder({QStringLiteral("--where")});
    std::map<QString, QString> found;
    while (std::optional<QString> line = holder.line()) {
        const qsizetype space = line->indexOf(QLatin1Char(' '));
        ASSERT_GT(space, 0) << line->toStdString();
        found[line->left(space)] = line->mid(space + 1);
    }
    ASSERT_EQ(holder.finish(), 0);

    const QDir bin = QFileInfo(QStringLiteral(PALOMIR_TEST_CATALOG_HOLDER)).absoluteDir();
    EXPECT_EQ(bin.dirName(), QStringLiteral("bin"));
    EXPECT_EQ(QFileInfo(found[QStringLiteral("kernels")]).canonicalFilePath(),
              QFileInfo(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)).canonicalFilePath());
    EXPECT_EQ(
        QFileInfo(found[QStringLiteral("kernels")]).absoluteFilePath(),
        QDir::cleanPath(bin.filePath(QStringLiteral("../lib/palomir/libpalomir_kernels.so"))));
    EXPECT_EQ(found[QStringLiteral("config")],
              QDir::cleanPath(bin.filePath(QStringLiteral("../share/palomir/palomir.conf"))));
    EXPECT_EQ(found[QStringLiteral("helper")],
              QDir::cleanPath(bin.filePath(QStringLiteral("../libexec/palomir/palomir"))));
    EXPECT_TRUE(QFileInfo(found[QStringLiteral("helper")]).isExecutable());
    // The folders of the layout, and the libraries the program links, where
    // the backend looks for what it carries from its own folder.
    for (const char* folder : {"../lib/palomir", "../libexec/palomir", "../share/palomir"}) {
        EXPECT_TRUE(QFileInfo(bin.filePath(QString::fromLatin1(folder))).isDir()) << folder;
    }
    for (const char* library : {"../lib/libpalomir_backend.so", "../lib/libpalomir_schema.so"}) {
        EXPECT_TRUE(QFileInfo(bin.filePath(QString::fromLatin1(library))).isFile()) << library;
    }
}

}  // namespace
}  // namespace palomir::client
