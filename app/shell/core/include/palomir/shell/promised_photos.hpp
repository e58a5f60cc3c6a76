#pragma once
// Photos promised by a drop from another application, received into the
// library's copies folder: a stand-in that starts, and stays, with no batch
// and no question, until the receiving of promised files comes. GUI thread
// only.
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace palomir::library {
class Arrivals;
}

namespace palomir::shell {

class PromisedPhotos : public QObject {
    Q_OBJECT

  public:
    // Whether the photos of a drop are copied into the library.
    struct CopyQuestion {
        CopyQuestion(QUuid id, qsizetype count, std::optional<QString> source, QUrl folder)
            : id(id), count(count), source(std::move(source)), folder(std::move(folder)) {}
        bool operator==(const CopyQuestion&) const = default;
        QUuid id;
        qsizetype count;
        std::optional<QString> source;
        QUrl folder;
    };

    PromisedPhotos(library::Arrivals& arrivals, QUrl copies) : arrivals_(arrivals), copies_(std::move(copies)) {}

    const QUrl& copies() const { return copies_; }
    const std::optional<CopyQuestion>& question() const { return question_; }

  signals:
    void questionChanged();

  private:
    library::Arrivals& arrivals_;
    const QUrl copies_;
    std::optional<CopyQuestion> question_;
};

}  // namespace palomir::shell
