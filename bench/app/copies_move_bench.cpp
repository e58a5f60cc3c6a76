// Moving 1 000 received files of 1 MB into a copies folder that already holds
// a tenth of them (same names, same bytes), against plain rename(2) of the
// same files into an empty folder. The duplicates are compared byte for byte,
// which dominates; the other moves cost one existence check more than a
// rename. All files are in the page cache: the figures are memory and system
// calls, not disk reads.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "palomir/library/copies.hpp"

namespace {

constexpr int fileCount = 1000;
constexpr int duplicateEvery = 10;
constexpr qsizetype fileBytes = 1 << 20;

QString fileName(int index) {
    return QStringLiteral("IMG_%1.jpg").arg(index, 4, 10, QLatin1Char('0'));
}

// Made once: the files as received, and the copies folder's duplicates.
struct Files {
    Files() {
        QDir(work.path()).mkpath("pristine");
        QDir(work.path()).mkpath("copies");
        std::mt19937 random(116);
        QByteArray bytes(fileBytes, '\0');
        for (int i = 0; i < fileCount; ++i) {
            for (qsizetype b = 0; b < bytes.size(); b += 4) {
                const std::uint32_t word = random();
                std::memcpy(bytes.data() + b, &word, 4);
            }
            write(pristine(i), bytes);
            if (i % duplicateEvery == 0) write(copies() + u'/' + fileName(i), bytes);
        }
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
    }
    QString pristine(int i) const { return work.filePath("pristine/" + fileName(i)); }
    QString incoming(int i) const { return work.filePath("incoming/" + fileName(i)); }
    QString copies() const { return work.filePath("copies"); }
    QString renamed() const { return work.filePath("renamed"); }

    // The received files, as hard links of the pristine ones (cheap to make).
    void receive() const {
        QDir(work.path()).mkpath("incoming");
        for (int i = 0; i < fileCount; ++i) {
            if (::link(QFile::encodeName(pristine(i)).constData(),
                       QFile::encodeName(incoming(i)).constData()) != 0) {
                std::abort();
            }
        }
    }
    // Drops what a run moved in, keeping the duplicates.
    void clear() const {
        for (int i = 0; i < fileCount; ++i) {
            if (i % duplicateEvery != 0) QFile::remove(copies() + u'/' + fileName(i));
        }
        QDir(renamed()).removeRecursively();
        QDir(work.filePath("incoming")).removeRecursively();
    }

    QTemporaryDir work;
};

const Files& files() {
    static const Files made;
    return made;
}

// Argument 1: into the copies folder with its duplicates; 0: into an empty
// folder, to show what the comparisons cost.
void BM_CopiesMove(benchmark::State& state) {
    const Files& f = files();
    const QUrl folder = QUrl::fromLocalFile(state.range(0) ? f.copies() : f.renamed());
    for (auto _ : state) {
        state.PauseTiming();
        f.receive();
        state.ResumeTiming();
        for (int i = 0; i < fileCount; ++i) {
            auto moved = palomir::library::Copies::move(QUrl::fromLocalFile(f.incoming(i)), folder);
            if (!moved.ok()) std::abort();
            benchmark::DoNotOptimize(moved);
        }
        state.PauseTiming();
        f.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * fileCount);
    state.SetBytesProcessed(state.iterations() * fileCount * fileBytes);
}
BENCHMARK(BM_CopiesMove)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainRename(benchmark::State& state) {
    const Files& f = files();
    for (auto _ : state) {
        state.PauseTiming();
        f.receive();
        QDir().mkpath(f.renamed());
        state.ResumeTiming();
        for (int i = 0; i < fileCount; ++i) {
            const std::string target =
                QFile::encodeName(f.renamed() + u'/' + fileName(i)).toStdString();
            if (std::rename(QFile::encodeName(f.incoming(i)).constData(), target.c_str()) != 0)
                std::abort();
        }
        state.PauseTiming();
        f.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * fileCount);
}
BENCHMARK(BM_PlainRename)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
