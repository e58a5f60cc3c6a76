#pragma once

// The window-wide drop target. A drag that offers URLs or picture data is
// entered while a library is given, and the drop mark covers the target
// while it hovers, fading in and out with Motion::quick (at once under
// reduce motion). The drop is taken only with at least one local file URL:
// other URLs are ignored and never fetched, and picture data without a file
// is refused. The local files go to the library's import in one call; file
// promises go to the promised-photo receiver (no desktop here offers any, so
// a drop never holds one). Without a library nothing is entered and every
// drop is refused: the caller turns the target off by passing none. GUI thread.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <optional>
#include <vector>

#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

class QMimeData;

namespace palomir::design {
class Card;
}

namespace palomir::shell {

// The mark over a target while an acceptable drag hovers: a yellow-edged
// rounded field 10 points inside the target with a centred card that says
// what a drop does. It lets every event through and says nothing to
// assistive technology.
class DropMark final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kInset = 10;
    static constexpr double kRadius = 16;
    static constexpr double kBorder = 2;
    static constexpr double kFillOpacity = 0.05;
    static constexpr double kCardInset = 24;
    static constexpr double kSpacing = 6;
    static constexpr double kSymbolPoints = 22;
    static constexpr double kSymbolBelow = 4;
    static constexpr double kMessageWidth = 280;

    explicit DropMark(QWidget* parent = nullptr);
    design::Card* card() const { return card_; }
    // The rounded field, in the mark's coordinates.
    QRectF fieldRect() const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    design::Card* card_;
    QMetaObject::Connection following_;
};

class ImportDrop final : public QObject {
    Q_OBJECT
  public:
    // What the drop target asks of the library.
    class Library {
      public:
        virtual ~Library() = default;
        // Folders are imported whole, pictures grouped by their folder, each
        // in a task of its own; false when the list held nothing to import.
        virtual bool importDropped(const QList<QUrl>& urls) = 0;
    };
    // A photo that another application promises to write on demand.
    struct FilePromiseReceiver {};
    // The application the promised photos come from.
    struct SourceApp {
        QString bundleName;
        QString name;
    };
    // What the drop target asks of the promised-photo receiver.
    class Promised {
      public:
        virtual ~Promised() = default;
        // Ignores an empty list.
        virtual void receive(const std::vector<FilePromiseReceiver>& receivers,
                             const std::optional<SourceApp>& source) = 0;
    };

    // Makes `target` a drop target with the mark laid over it.
    ImportDrop(QWidget* target, style::FrameTicker& ticker);
    ~ImportDrop() override;

    // Both are the caller's and must outlive their use here; none turns the
    // target (or the promises) off. A mark shown without a library hides.
    void setLibrary(Library* library);
    void setPromised(Promised* promised);
    Library* library() const { return library_; }

    bool isTargeted() const { return targeted_; }
    DropMark* mark() const { return mark_; }
    // The mark's opacity now, 0 while it is hidden.
    double markOpacity() const;

    // Whether a drag carries something the target takes: URLs or picture data.
    static bool offersAcceptedContent(const QMimeData* data);
    // The local file URLs of a drag, in its order.
    static QList<QUrl> localFiles(const QMimeData* data);
    // The file promises of a drag: never any here.
    static std::vector<FilePromiseReceiver> promises(const QMimeData* data);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setTargeted(bool targeted);
    void showMark();
    void applyOpacity(double opacity);
    bool perform(const QMimeData* data);

    QPointer<QWidget> target_;
    Library* library_ = nullptr;
    Promised* promised_ = nullptr;
    bool targeted_ = false;
    QPointer<DropMark> mark_;
    style::Animator opacity_;
};

}  // namespace palomir::shell
