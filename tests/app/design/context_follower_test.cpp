#include <gtest/gtest.h>

#include <QEvent>
#include <QWidget>

#include "palomir/design/labels.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {
namespace {

// A plain widget that counts how often its context reaches it, and the shows
// its own event handler sees.
class Counting final : public QWidget {
  public:
    explicit Counting(QWidget* parent) : QWidget(parent) {
        follower_.follow(this, [this] { ++changes; });
    }
    int changes = 0;
    int shows = 0;

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        return QWidget::event(event);
    }

  private:
    ContextFollower follower_;
};

TEST(ContextFollower, FollowsTheContextOfWhereverTheWidgetIs) {
    QWidget first;
    style::ViewContext* firstContext = style::ViewContext::install(&first);
    QWidget second;
    style::ViewContext* secondContext = style::ViewContext::install(&second);
    auto* widget = new Counting(&first);
    first.show();
    // Found when polished and shown, and the widget still sees its own show.
    EXPECT_GT(widget->changes, 0);
    EXPECT_EQ(widget->shows, 1);

    int seen = widget->changes;
    firstContext->setScale(2);
    EXPECT_EQ(widget->changes, seen + 1);

    widget->setParent(&second);
    EXPECT_GT(widget->changes, seen + 1);
    seen = widget->changes;
    firstContext->setScale(1);
    EXPECT_EQ(widget->changes, seen);
    secondContext->setScale(2);
    EXPECT_EQ(widget->changes, seen + 1);
}

}  // namespace
}  // namespace palomir::design
