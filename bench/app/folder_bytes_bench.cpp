// StorageModel::folderBytes over 50 000 small files in 250 folders against a
// bare nftw walk with lstat (FTW_PHYS, links not followed) summing the same
// allocation, in the same run over the same tree. The tree is in the page and
// inode caches after the first pass: the figures are system calls, not disk
// reads. Aim: folderBytes within 20 % of the bare walk.

#include <benchmark/benchmark.h>
#include <ftw.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <string>

#include "palomir/client/storage_model.hpp"

namespace {

constexpr int kFolders = 250;
constexpr int kFilesPerFolder = 200;

// The tree, made once for both benchmarks.
const QString& tree() {
    static QTemporaryDir dir;
    static const QString root = [] {
        QString path = dir.path() + "/copies";
        for (int f = 0; f < kFolders; ++f) {
            const QString folder = path + QStringLiteral("/%1/%2").arg(f % 10).arg(f);
            QDir().mkpath(folder);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                QFile file(folder + QStringLiteral("/IMG_%1.jpg").arg(i));
                if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(100 + i, 'x'));
            }
        }
        return path;
    }();
    return root;
}

thread_local std::uint64_t walked = 0;

int addRegular(const char*, const struct stat* status, int kind, struct FTW*) {
    if (kind == FTW_F && S_ISREG(status->st_mode))
        walked += static_cast<std::uint64_t>(status->st_blocks) * 512u;
    return 0;
}

void BM_FolderBytes(benchmark::State& state) {
    const QString& root = tree();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = palomir::client::StorageModel::folderBytes(root);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["files"] = kFolders * kFilesPerFolder;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_FolderBytes)->Unit(benchmark::kMillisecond);

void BM_BareNftwLstat(benchmark::State& state) {
    const std::string root = QFile::encodeName(tree()).toStdString();
    for (auto _ : state) {
        walked = 0;
        ::nftw(root.c_str(), addRegular, 64, FTW_PHYS);
        benchmark::DoNotOptimize(walked);
    }
    state.counters["files"] = kFolders * kFilesPerFolder;
    state.counters["MB"] = static_cast<double>(walked) / 1e6;
}
BENCHMARK(BM_BareNftwLstat)->Unit(benchmark::kMillisecond);

}  // namespace
