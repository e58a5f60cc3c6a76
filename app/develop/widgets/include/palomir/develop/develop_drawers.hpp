#pragma once

// The drawers the tool rail opens beside the inspector: history and
// snapshots, looks, film looks and enhancements, each its own view, made
// with what the develop view hands every drawer (the develop model, and for
// history its kind). Each is made anew whenever it is shown. GUI thread.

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

    DrawerPanel(DevelopModel& model, Drawer kind, client::LocalizedText title,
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

// The drawer's view for `kind`, made anew.
DrawerPanel* makeDrawer(DevelopModel& model, Drawer kind);
// The width of the drawer's card: 300 points for film and enhance, 236 for
// history and looks.
double drawerWidth(Drawer kind);

}  // namespace palomir::develop
