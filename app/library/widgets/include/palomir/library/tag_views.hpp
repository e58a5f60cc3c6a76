#pragma once

// The small views that show and edit tags: the one-line field a new tag is
// typed in, drawn as a rounded well that lights up in the accent yellow while
// its owner says so, and the tags of the selection as a wrapping row of
// capsule chips with a remove button each. The field submits nothing itself:
// its owner reads returnPressed and the text. GUI thread.

#include <QAbstractButton>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "palomir/design/labels.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::design {
class FlowLayout;
}

namespace palomir::style {
class MotionModifier;
}

namespace palomir::library {

class TagField : public QLineEdit {
    Q_OBJECT
  public:
    static constexpr int kHeight = 24;
    static constexpr double kMargin = 9;
    static constexpr double kRadius = 7;

    // Starts lit or not, without an animation.
    explicit TagField(style::FrameTicker& ticker, QWidget* parent = nullptr, bool isLit = false);

    bool isLit() const { return lit_; }
    // Switches the lit look with the quick spring (at once under reduce motion).
    void setLit(bool lit);
    // How far the look has come from unlit (0) to lit (1).
    double litFraction() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool lit_ = false;
    style::MotionModifier* motion_;
    design::ContextFollower follower_;
};

// A chip's remove button: a small cross, no chrome.
class ChipRemoveButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ChipRemoveButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {11, 11}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class TagChip : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 22;

    TagChip(const QString& tag, std::function<void(const QString&)> onRemove,
            QWidget* parent = nullptr);
    const QString& tag() const { return tag_; }
    ChipRemoveButton* removeButton() const { return remove_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString tag_;
    ChipRemoveButton* remove_;
    design::ContextFollower follower_;
};

class TagChips : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kSpacing = 6;

    // `onRemove` gets a chip's tag when its remove button is pressed.
    TagChips(QStringList tags, std::function<void(const QString&)> onRemove,
             QWidget* parent = nullptr);

    const QStringList& tags() const { return tags_; }
    // Shows these tags in this order; a chip whose tag stays is kept.
    void setTags(QStringList tags);
    std::vector<TagChip*> chips() const;

    bool hasHeightForWidth() const override { return true; }

  private:
    QStringList tags_;
    std::function<void(const QString&)> onRemove_;
    design::FlowLayout* flow_;
};

}  // namespace palomir::library
