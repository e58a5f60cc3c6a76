#pragma once

// The pick or reject mark of a version and two small tags: a monospaced text
// on a rounded plate and a count in a capsule. GUI thread.

#include <QWidget>
#include <array>

namespace palomir::design {

enum class PhotoFlag { none, picked, rejected };
inline constexpr std::array<PhotoFlag, 3> kAllPhotoFlags{PhotoFlag::none, PhotoFlag::picked,
                                                         PhotoFlag::rejected};

class FlagMark : public QWidget {
    Q_OBJECT
  public:
    FlagMark(PhotoFlag flag, double size, QWidget* parent = nullptr);
    PhotoFlag flag() const { return flag_; }
    void setFlag(PhotoFlag flag);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void refresh();
    PhotoFlag flag_;
    double size_;
    bool hiddenWhenEmpty_ = false;
};

class Badge : public QWidget {
    Q_OBJECT
  public:
    // `text` is shown verbatim.
    Badge(QString text, bool onPhoto, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static QFont font();

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
    bool onPhoto_;
};

class CountBadge : public QWidget {
    Q_OBJECT
  public:
    CountBadge(int count, bool isLit, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static QFont font();
    static QColor darkDigits() { return QColor(22, 22, 15); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int count_;
    bool isLit_;
};

}  // namespace palomir::design
