#pragma once

// What every drawer beside the develop inspector is made from: a panel of one
// kind over the develop model, which each drawer's own view extends. GUI
// thread.

#include <QPointer>
#include <QWidget>

#include "palomir/client/localized_text.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/develop/drawer.hpp"

namespace palomir::develop {

class DevelopModel;

// What every drawer's view is: a panel of one kind over the develop model.
// Made with a title, it lays out the title at the top and leaves the rest to
// the drawer; made without, the drawer lays out all of its content.
class DrawerPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kPadding = 16;

    DrawerPanel(DevelopModel& model, Drawer kind, const client::LocalizedText& title,
                QWidget* parent = nullptr);
    Drawer kind() const { return kind_; }
    DevelopModel* model() const { return model_; }

  protected:
    // A panel that lays out its own content.
    DrawerPanel(DevelopModel& model, Drawer kind, QWidget* parent);

  private:
    QPointer<DevelopModel> model_;
    Drawer kind_;
};

}  // namespace palomir::develop
