#pragma once

// The short note under the file rows that tells the user the chosen settings
// will not keep the HDR content of some photos: the given text in the accent
// ink, wrapping onto further lines rather than being cut, indented to line up
// with the controls of the setting rows; where the theme gives accent marks a
// rim shadow, a small note dot sits before it, its bottom a point below the
// first line's baseline. The note comes and goes through enter and leave:
// with a fade when the change is animated, at once otherwise. GUI thread.

#include <QPointer>
#include <QWidget>

#include "palomir/client/localized_text.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/motion.hpp"

class QGraphicsOpacityEffect;

namespace palomir::design {
class NoteDot;
}

namespace palomir::exporting {

class HDRNote : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSpacing = 7;
    static constexpr double kTextPoints = 10.5;
    // The note dot's 8 points at three quarters.
    static constexpr int kDotSide = 6;

    HDRNote(const client::LocalizedText& text, style::FrameTicker& ticker,
            QWidget* parent = nullptr);

    void setText(const client::LocalizedText& text);
    QString text() const;
    client::LocalizedText textKey() const { return key_; }

    // Shows the note, fading in with `motion` when there is one; leaving hides
    // it once faded out. Entering while leaving turns back.
    void enter(std::optional<style::MotionCurve> motion);
    void leave(std::optional<style::MotionCurve> motion);
    // Entered and not left (it may still be fading in).
    bool isPresent() const { return present_; }
    bool isFading() const { return fade_.isRunning(); }
    double opacity() const { return fade_.value().toDouble(); }
    bool showsDot() const;
    design::NoteDot* dot() const { return dot_; }
    design::TextLabel* label() const { return label_; }

  protected:
    bool event(QEvent* event) override;

  private:
    void placeDot();
    void applyOpacity();

    client::LocalizedText key_;
    design::TextLabel* label_;
    QWidget* dotColumn_;
    design::NoteDot* dot_;
    style::Animator fade_;
    bool present_ = false;
    QPointer<QGraphicsOpacityEffect> effect_;
    design::ContextFollower follower_;
};

}  // namespace palomir::exporting
